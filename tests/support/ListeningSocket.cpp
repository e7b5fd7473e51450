/*
 * Opens a listening socket for a Unix path or a TCP address and hands out its connections.
 * Construction sets the options, binds and listens, in that order; after that acceptConnection can
 * be called again and again, and localAddress tells clients where to connect.
 */
#include "support/ListeningSocket.h"

#include "Socket/Address.h"
#include "qztools/File"

#include <netinet/in.h>

namespace support
{

ListeningSocket::ListeningSocket(const std::string& address)
    : ServerSocket(familyOf(address), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC),
      Requested(address)
{
    if (int_af != AF_UNIX)
    {
        // The stand-in closes first, so its ports linger in TIME_WAIT; allow a quick restart.
        const int on = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    bind(address);
    listen(SOMAXCONN);
}

void ListeningSocket::close()
{
    ServerSocket::close();
    Bound.reset();
}

void ListeningSocket::bindUnix(const std::string& file)
{
    sockaddr_un unixAddress{};
    socklen_t length = 0;
    const bool fits = makeUnixAddress(file, unixAddress, length);
    // As the base: a stale socket is replaced, any other file left alone.
    if (fits && QZTools::File(file).isSocket())
        QZTools::File(file).remove();
    // A path that does not fit throws without bind being called; a file that is no socket is still
    // there and makes bind fail.
    if (!fits || ::bind(sock, reinterpret_cast<sockaddr*>(&unixAddress), length) < 0)
        throw ORVEX::SocketBindingException("error while binding " + file);
    Bound.emplace(file);
}

std::unique_ptr<Connection> ListeningSocket::acceptConnection()
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // The listening socket is non-blocking, so with no client waiting this fails at once and the
    // caller gets null.
    const int sd = ::accept4(sock, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (sd < 0)
        return nullptr;
    return std::make_unique<Connection>(sd, reinterpret_cast<sockaddr&>(peer));
}

std::string ListeningSocket::localAddress() const
{
    if (int_af == AF_UNIX)
        return Requested;
    // When port 0 was requested, only the kernel knows the port it chose.
    ORVEX::Address::Endpoint local;
    local.Length = sizeof local.Storage;
    ::getsockname(sock, reinterpret_cast<sockaddr*>(&local.Storage), &local.Length);
    if (local.family() == AF_INET)
    {
        auto& inet = reinterpret_cast<sockaddr_in&>(local.Storage);
        if (inet.sin_addr.s_addr == htonl(INADDR_ANY))
            inet.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    else
    {
        auto& inet6 = reinterpret_cast<sockaddr_in6&>(local.Storage);
        if (IN6_IS_ADDR_UNSPECIFIED(&inet6.sin6_addr))
            inet6.sin6_addr = in6addr_loopback;
    }
    return local.text();
}

} // namespace support
