#ifndef SOCKET_SOCKET_INCLUDED
#define SOCKET_SOCKET_INCLUDED

#include "Socket/SocketErrors.h"

#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <vector>

namespace ORVEX
{

/// A stream socket that owns one descriptor (-1 when it holds none) and closes it when destroyed.
class Socket
{
public:
    Socket();
    explicit Socket(int sd);
    /// Creates a descriptor (non-blocking when type holds SOCK_NONBLOCK); throws
    /// SocketException when the system refuses.
    Socket(int af, int type);
    /// Adopts sd; the family is taken from the peer address sa.
    Socket(int sd, sockaddr& sa);
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    virtual ~Socket();

    /// Sends the whole text; a failed system call (a closed peer included) ends it silently.
    virtual void send(std::string buffer, unsigned int flags);
    /// Replaces buffer with what one receive brings, continuing across full chunks only while
    /// more is there at once (up to 16 chunks); returns its length, 0 once the peer has closed.
    virtual unsigned int read(std::string& buffer);
    virtual void close();
    virtual void shutdown(int mode);
    virtual Socket& operator<<(std::string str);
    virtual Socket& operator<<(int i);
    virtual Socket& operator>>(std::string& response);
    virtual void setReceiveTimeout(unsigned long usec);
    virtual void setSendTimeout(unsigned long usec);
    /// Send direction first, then receive.
    virtual void setTimeout(unsigned long usec);

    /// The IPv4 addresses of a host, each as its 4 raw bytes in network order.
    static std::vector<std::string> getIPs(const std::string& hostname);
    /// The family to create a socket with for address (Address::family): AF_UNIX for a path
    /// (no ':'), AF_INET6 for [IPv6]:port, else AF_INET. A connect or bind to a host name
    /// whose addresses are of the other family changes the descriptor's family itself.
    static int familyOf(const std::string& address);

    /// The descriptor, for poll; -1 when there is none.
    int descriptor() const { return sock; }
    /// For a non-blocking socket: sends from offset on until the system would block; true
    /// when the whole text has gone or a failed call ended it as send ends it.
    bool sendSome(const std::string& buffer, std::size_t& offset);
    /// For a non-blocking socket: as read, but false with an empty buffer when nothing has
    /// arrived yet.
    bool readSome(std::string& buffer);
    /// Throws the error read throws for errno error.
    [[noreturn]] static void failRead(int error);
    /// Whether the last read failed because its time-out ran out, not the connection.
    bool readTimedOut() const { return ReadTimedOut; }

protected:
    /// Fills a Unix-domain address; false when the path does not fit.
    bool makeUnixAddress(const std::string& path, sockaddr_un& address, socklen_t& length) const;
    void requireDescriptor() const;
    /// Replaces the descriptor with a new one of family af and the type this socket was made
    /// with, keeping the time-outs and address reuse set on it; the old one is closed first,
    /// so that no more descriptors are open than before. False with errno set, and no
    /// descriptor, when the system refuses; the next call still passes the options on. A
    /// socket made without a type (adopted, or empty) is left as it is.
    bool reopen(int af);

    int int_af;
    int sock;

private:
    /// A socket option as reopen carries it from one descriptor to the next.
    struct KeptOption
    {
        int Name;
        socklen_t Length;
        unsigned char Value[sizeof(timeval)];
    };

    int Type = 0;
    bool nonBlocking = false;
    bool ReadTimedOut = false;
    KeptOption Kept[3] = {{SO_RCVTIMEO, 0, {}}, {SO_SNDTIMEO, 0, {}}, {SO_REUSEADDR, 0, {}}};
};

} // namespace ORVEX

#endif
