#include "support/ListeningSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace support
{

ListeningSocket::ListeningSocket(const std::string& address)
    : ServerSocket(familyOf(address), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC),
      Requested(address)
{
    if (int_af == AF_INET)
    {
        // The stand-in closes first, so its ports linger in TIME_WAIT; allow a quick restart.
        const int on = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    bind(address);
    listen(SOMAXCONN);
}

std::unique_ptr<Connection> ListeningSocket::acceptConnection()
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int sd = ::accept4(sock, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (sd < 0)
        return nullptr;
    return std::make_unique<Connection>(sd, reinterpret_cast<sockaddr&>(peer));
}

std::string ListeningSocket::localAddress() const
{
    if (int_af != AF_INET)
        return Requested;
    sockaddr_in inet{};
    socklen_t length = sizeof inet;
    ::getsockname(sock, reinterpret_cast<sockaddr*>(&inet), &length);
    if (inet.sin_addr.s_addr == htonl(INADDR_ANY))
        inet.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char ip[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &inet.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(inet.sin_port));
}

} // namespace support
