#ifndef SUPPORT_LOCALHOST_INCLUDED
#define SUPPORT_LOCALHOST_INCLUDED

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace support
{

/// Whether the name localhost resolves to 127.0.0.1 here: a bare system without a hosts file
/// gives it no address, and tests that need it skip.
inline bool haveLocalhost()
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo("localhost", nullptr, &hints, &result) != 0)
        return false;
    bool loopback = false;
    for (const addrinfo* entry = result; entry != nullptr; entry = entry->ai_next)
        loopback =
            loopback || reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr ==
                            htonl(INADDR_LOOPBACK);
    ::freeaddrinfo(result);
    return loopback;
}

} // namespace support

#endif
