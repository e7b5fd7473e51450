#ifndef TESTS_SOCKET_SOCKETTESTSUPPORT_H
#define TESTS_SOCKET_SOCKETTESTSUPPORT_H

#include "Socket/Socket"
#include "support/CwdGuard.h"
#include "support/Fd.h"
#include "support/Loopback6.h"
#include "support/SocketFile.h"
#include "support/TempDir.h"
#include "support/TestContent.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>

namespace sockettest
{

using support::CwdGuard;
using support::Fd;
using support::haveLoopback6;
using support::makeSocketFile;
using support::pattern;
using support::TempDir;

/// Bound on every wait, so a broken build fails instead of hanging.
constexpr unsigned long generousUsec = 10'000'000;
constexpr int generousMsec = 10'000;

/// Reads the protected state of any socket, accepted ones included.
struct Probe : ORVEX::Socket
{
    static int familyOf(const ORVEX::Socket& socket) { return socket.*(&Probe::int_af); }
    static int descriptorOf(const ORVEX::Socket& socket) { return socket.*(&Probe::sock); }
};

/// The socket tests' name for a socket file left behind whose socket is gone.
inline void makeStaleSocket(const std::string& path)
{
    makeSocketFile(path);
}

/// Waits (bounded) until at least size bytes are queued for reading on socket.
inline bool waitPending(const ORVEX::Socket& socket, std::size_t size)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        int available = 0;
        if (::ioctl(Probe::descriptorOf(socket), FIONREAD, &available) != 0)
            return false;
        if (static_cast<std::size_t>(available) >= size)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

enum class Transport
{
    Unix,
    Tcp,
    Tcp6
};

inline int familyOf(Transport transport)
{
    return transport == Transport::Unix  ? AF_UNIX
           : transport == Transport::Tcp ? AF_INET
                                         : AF_INET6;
}

/// A listening server, a client connected to it, and the server's end of that connection.
struct Connection
{
    std::unique_ptr<ORVEX::ServerSocket> server;
    std::unique_ptr<ORVEX::ClientSocket> client;
    std::unique_ptr<ORVEX::Socket> accepted;
};

/// One thread is enough: connect completes through the listen backlog before accept.
inline Connection connectPair(Transport transport, const TempDir& dir)
{
    Connection c;
    c.server = std::make_unique<ORVEX::ServerSocket>(familyOf(transport), SOCK_STREAM);
    std::string address;
    if (transport == Transport::Unix)
    {
        address = dir.file("server.sock");
        c.server->bind(address);
    }
    else
    {
        const std::string host = transport == Transport::Tcp ? "127.0.0.1" : "[::1]";
        c.server->bind(host + ":0");
        address = host + ":" + std::to_string(c.server->port());
    }
    c.server->listen(8);
    c.client = std::make_unique<ORVEX::ClientSocket>(familyOf(transport), SOCK_STREAM);
    c.client->connect(address);
    if (c.server->select(generousMsec) != 1)
        throw std::runtime_error("no connection pending");
    c.accepted = c.server->accept();
    c.client->setTimeout(generousUsec);
    c.accepted->setTimeout(generousUsec);
    return c;
}

} // namespace sockettest

#endif
