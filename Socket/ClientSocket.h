#ifndef SOCKET_CLIENTSOCKET_INCLUDED
#define SOCKET_CLIENTSOCKET_INCLUDED

#include "Socket/Socket.h"

#include <string>

namespace ORVEX
{

/// The connecting socket: a Unix-domain path, or host:port over IPv4 (Socket::familyOf).
class ClientSocket : public Socket
{
public:
    /// How a connect on a non-blocking socket stands.
    enum class Connecting
    {
        Done,
        /// Under way: the socket turns writable when it is over (TCP).
        UnderWay,
        /// The listener's backlog is full: try again later (a Unix-domain socket).
        Busy
    };

    ClientSocket();
    ClientSocket(int af, int type);

    /// Throws SocketConnectingException naming the address and errno; a path that does not
    /// fit, a bad port or a host without an address fail the same way.
    virtual void connect(const std::string& address);
    /// connect for a non-blocking socket; fails as connect does.
    Connecting startConnect(const std::string& address);
    /// Once an UnderWay connect turned the socket writable: fails as connect does.
    void finishConnect(const std::string& address);
    /// Throws the error connect throws for the address and errno error.
    [[noreturn]] static void failConnect(const std::string& address, int error);
    /// Ends a connect with errno error (a wait that timed out): throws as connect does.
    [[noreturn]] void giveUpConnect(const std::string& address, int error);
    /// The errno of the last connect that failed; 0 when none did.
    int connectError() const { return ConnectErrno; }

private:
    /// The connect call's result, with errno set when it is -1.
    int connectTo(const std::string& address);
    int connectTCP(const std::string& host, unsigned int port);
    int connectUnix(const std::string& address);

    int ConnectErrno = 0;
};

} // namespace ORVEX

#endif
