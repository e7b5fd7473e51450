#ifndef SUPPORT_LISTENINGSOCKET_INCLUDED
#define SUPPORT_LISTENINGSOCKET_INCLUDED

#include "Socket/ServerSocket.h"
#include "support/BoundSocketFile.h"
#include "support/Connection.h"

#include <memory>
#include <optional>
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

    /// Closes the descriptor, then deletes the socket file if it is still the one bound here.
    void close() override;

private:
    /// Binds as the base does, but keeps the path from the base, which would delete whatever
    /// socket the path names when it closes, another server's included.
    void bindUnix(const std::string& file) override;

    std::string Requested;
    std::optional<BoundSocketFile> Bound;
};

} // namespace support

#endif
