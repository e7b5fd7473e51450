#ifndef SUPPORT_LOOPBACK6_INCLUDED
#define SUPPORT_LOOPBACK6_INCLUDED

#include "support/Fd.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace support
{

/// Whether this machine can listen on ::1; IPv6 tests skip without it.
inline bool haveLoopback6()
{
    Fd fd(::socket(AF_INET6, SOCK_STREAM, 0));
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    return fd.get() >= 0 &&
           ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

} // namespace support

#endif
