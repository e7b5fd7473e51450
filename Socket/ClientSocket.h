#ifndef SOCKET_CLIENTSOCKET_INCLUDED
#define SOCKET_CLIENTSOCKET_INCLUDED

#include "Socket/Socket.h"

#include <string>

namespace ORVEX
{

/// The connecting socket: a Unix-domain path, or host:port over IPv4 (a ':' alone decides).
class ClientSocket : public Socket
{
public:
    ClientSocket();
    ClientSocket(int af, int type);

    /// Throws SocketConnectingException naming the address and errno; a path that does not
    /// fit, a bad port or a host without an address fail the same way.
    virtual void connect(const std::string& address);

private:
    int connectTCP(const std::string& host, unsigned int port);
    int connectUnix(const std::string& address);
};

} // namespace ORVEX

#endif
