#include "support/Connection.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace support
{

namespace
{

// How long one wait step lasts before the stop flag is checked again.
constexpr int stepMilliseconds = 20;

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

} // namespace

Connection::Connection(int sd, sockaddr& peer) : Socket(sd, peer)
{
}

Connection::~Connection()
{
    runCloseHook();
}

void Connection::setCloseHook(std::function<void()> hook)
{
    CloseHook = std::move(hook);
}

void Connection::runCloseHook()
{
    if (!CloseHook)
        return;
    // Taken out first: close() may run again from the destructor.
    const std::function<void()> hook = std::move(CloseHook);
    CloseHook = nullptr;
    hook();
}

void Connection::close()
{
    runCloseHook();
    Socket::close();
}

Connection::Wait Connection::waitFor(short events, const std::atomic<bool>& stop) const
{
    pollfd entry{};
    entry.fd = sock;
    entry.events = events;
    while (!stop)
    {
        const int result = ::poll(&entry, 1, stepMilliseconds);
        if (result > 0)
            return Wait::Ready;
        if (result < 0 && errno != EINTR)
            return Wait::Failed;
    }
    return Wait::Stopped;
}

std::optional<std::string> Connection::peekRequest(const std::atomic<bool>& stop)
{
    std::string buffer(4096, '\0');
    for (;;)
    {
        const ssize_t got = ::recv(sock, buffer.data(), buffer.size(), MSG_PEEK | MSG_DONTWAIT);
        if (got == 0)
            return std::nullopt;
        if (got < 0)
        {
            if (!wouldBlock(errno) || waitFor(POLLIN, stop) != Wait::Ready)
                return std::nullopt;
            continue;
        }
        const auto size = static_cast<std::size_t>(got);
        if (size < buffer.size())
        {
            buffer.resize(size);
            return buffer;
        }
        // The buffer was filled: there may be more already waiting.
        buffer.resize(buffer.size() * 2);
    }
}

void Connection::consume(std::size_t count)
{
    char scrap[4096];
    while (count > 0)
    {
        const ssize_t got = ::recv(sock, scrap, std::min(count, sizeof scrap), MSG_DONTWAIT);
        if (got <= 0 && !(got < 0 && errno == EINTR))
            return;
        if (got > 0)
            count -= static_cast<std::size_t>(got);
    }
}

bool Connection::write(const std::string& data, const std::atomic<bool>& stop)
{
    std::size_t offset = 0;
    while (offset < data.size())
    {
        const ssize_t sent =
            ::send(sock, data.data() + offset, data.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0)
            offset += static_cast<std::size_t>(sent);
        else if (!wouldBlock(errno) || waitFor(POLLOUT, stop) != Wait::Ready)
            return false;
    }
    return true;
}

void Connection::waitForPeerClose(const std::atomic<bool>& stop)
{
    char scrap[4096];
    while (waitFor(POLLIN, stop) == Wait::Ready)
    {
        const ssize_t got = ::recv(sock, scrap, sizeof scrap, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && !wouldBlock(errno)))
            return;
    }
}

void Connection::discardAvailable()
{
    char scrap[4096];
    // Bounded, so a client that keeps sending cannot keep the connection open.
    for (int round = 0; round < 64; ++round)
    {
        if (::recv(sock, scrap, sizeof scrap, MSG_DONTWAIT) <= 0)
            return;
    }
}

void Connection::finish()
{
    // Closing with unread input would reset the connection and could cost the client its reply.
    if (sock >= 0)
        discardAvailable();
    close();
}

void Connection::abort()
{
    if (sock < 0)
        return;
    // No shutdown first: a FIN ahead of the reset would let the client see a clean end.
    const linger hard{1, 0};
    ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    runCloseHook();
    ::close(sock);
    sock = -1;
}

} // namespace support
