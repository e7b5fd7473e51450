#ifndef SOCKET_SERVERSOCKET_INCLUDED
#define SOCKET_SERVERSOCKET_INCLUDED

#include "Socket/Socket.h"

#include <memory>
#include <string>

namespace ORVEX
{

/// The listening socket: binds a Unix-domain path, host:port or [IPv6]:port (Address), waits
/// for and accepts connections, and deletes its socket file when closed.
class ServerSocket : public Socket
{
public:
    ServerSocket(int af, int type);
    ~ServerSocket() override;

    /// Closes the descriptor, then deletes the bound path if it is a socket.
    void close() override;

    /// Throws SocketBindingException naming the path or the host. Port 0 asks the system for a
    /// free port (see port()). A stale socket file at the path is replaced; any other file
    /// there is left alone. A host binds its first address of the descriptor's family, else
    /// its first address, on a new descriptor of that family.
    virtual void bind(const std::string& address);
    virtual void listen(int maxnum);
    /// Waits up to timeout milliseconds: 1 a connection is pending (or the descriptor hung up
    /// or failed), 0 time-out, -1 error with errno set (EINVAL for a negative timeout).
    virtual int select(int timeout);
    /// The next connection; holds no descriptor when accept failed.
    virtual std::unique_ptr<Socket> accept();

    /// The local TCP port after a TCP bind (the system's choice for port 0), else 0.
    unsigned int port() const;

private:
    virtual void bindUnix(const std::string& file);
    virtual void bindTCP(const std::string& host, unsigned int port);

    std::string Filepath;
};

} // namespace ORVEX

#endif
