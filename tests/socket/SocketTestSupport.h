#ifndef TESTS_SOCKET_SOCKETTESTSUPPORT_H
#define TESTS_SOCKET_SOCKETTESTSUPPORT_H

#include "Socket/Socket"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace sockettest
{

/// Bound on every wait, so a broken build fails instead of hanging.
constexpr unsigned long generousUsec = 10'000'000;
constexpr int generousMsec = 10'000;

/// A fresh directory of the test's own, removed with everything in it.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lums.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        Path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return Path; }
    std::string operator/(const std::string& name) const { return Path + "/" + name; }

private:
    std::string Path;
};

/// Owns one raw descriptor.
class Fd
{
public:
    explicit Fd(int fd) : Value(fd) {}
    ~Fd()
    {
        if (Value >= 0)
            ::close(Value);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return Value; }

private:
    int Value;
};

/// Returns to the working directory it was made in.
class CwdGuard
{
public:
    CwdGuard() : Saved(std::filesystem::current_path()) {}
    ~CwdGuard()
    {
        std::error_code ignored;
        std::filesystem::current_path(Saved, ignored);
    }
    CwdGuard(const CwdGuard&) = delete;
    CwdGuard& operator=(const CwdGuard&) = delete;

private:
    std::filesystem::path Saved;
};

/// Reads the protected state of any socket, accepted ones included.
struct Probe : ORVEX::Socket
{
    static int familyOf(const ORVEX::Socket& socket) { return socket.*(&Probe::int_af); }
    static int descriptorOf(const ORVEX::Socket& socket) { return socket.*(&Probe::sock); }
};

/// Leaves a socket file behind whose socket is gone.
inline void makeStaleSocket(const std::string& path)
{
    Fd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd.get() < 0 || path.size() >= sizeof address.sun_path)
        throw std::runtime_error("cannot make socket " + path);
    path.copy(address.sun_path, path.size());
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot bind " + path);
}

/// Bytes that differ from chunk to chunk, so a repeated or skipped block shows.
inline std::string pattern(std::size_t size)
{
    std::string text(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : text)
    {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return text;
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
    Tcp
};

inline int familyOf(Transport transport)
{
    return transport == Transport::Unix ? AF_UNIX : AF_INET;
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
        address = dir / "server.sock";
        c.server->bind(address);
    }
    else
    {
        c.server->bind("127.0.0.1:0");
        address = "127.0.0.1:" + std::to_string(c.server->port());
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
