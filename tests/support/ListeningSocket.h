#ifndef SUPPORT_LISTENINGSOCKET_INCLUDED
#define SUPPORT_LISTENINGSOCKET_INCLUDED

#include "Socket/ServerSocket.h"
#include "support/Connection.h"

#include <memory>
#include <string>

namespace support
{

/// A non-blocking listening socket, shared by several accepting threads: the losers of a
/// race for one connection get nullptr instead of blocking in accept.
class ListeningSocket : public ORVEX::ServerSocket
{
public:
    /// Binds and listens on a Unix path, host:port or [IPv6]:port (port 0: a free port).
    explicit ListeningSocket(const std::string& address);

    /// The next pending connection, or nullptr when there is none.
    std::unique_ptr<Connection> acceptConnection();

    /// What a client connects to: the path, or "IP:PORT" / "[IPv6]:PORT" with the real port
    /// (127.0.0.1 or ::1 for a wildcard bind).
    std::string localAddress() const;

private:
    std::string Requested;
};

} // namespace support

#endif
