#include "support/QuickWorkers.h"

#include <array>
#include <cerrno>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <unordered_set>

namespace support
{

namespace
{

constexpr std::size_t readBytes = 4096;
constexpr int eventsAtOnce = 64;

[[noreturn]] void refused(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

void watch(int epoll, int fd, std::uint32_t events)
{
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    if (::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) != 0)
        refused("epoll_ctl");
}

/// What the first receive brings plus whatever is already waiting after it, empty when the
/// peer closed or failed; false when nothing has come yet.
bool readRequest(int connection, std::string& request)
{
    std::array<char, readBytes> buffer;
    for (;;)
    {
        const ssize_t got = ::recv(connection, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return !request.empty();
        if (got <= 0)
        {
            request.clear();
            return true;
        }
        request.append(buffer.data(), static_cast<std::size_t>(got));
        if (static_cast<std::size_t>(got) < buffer.size())
            return true;
    }
}

} // namespace

QuickWorkers::QuickWorkers(int listener, std::size_t workers, ConnectionGauge& gauge, Answer answer)
    : Listener(listener), Gauge(gauge), Reply(std::move(answer)),
      StopEvent(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (StopEvent.get() < 0)
        refused("eventfd");
    try
    {
        for (std::size_t i = 0; i < workers; ++i)
        {
            Sets.push_back(std::make_unique<Fd>(::epoll_create1(EPOLL_CLOEXEC)));
            const int epoll = Sets.back()->get();
            if (epoll < 0)
                refused("epoll_create1");
            watch(epoll, StopEvent.get(), EPOLLIN);
            watch(epoll, Listener, EPOLLIN | EPOLLEXCLUSIVE);
            Threads.emplace_back(&QuickWorkers::serve, this, epoll);
        }
    }
    catch (...)
    {
        stop();
        throw;
    }
}

QuickWorkers::~QuickWorkers()
{
    stop();
}

void QuickWorkers::stop()
{
    const std::uint64_t one = 1;
    if (::write(StopEvent.get(), &one, sizeof one) < 0)
    {
        // Already signalled past its count's end: the threads see it readable anyway.
    }
    for (std::thread& thread : Threads)
    {
        if (thread.joinable())
            thread.join();
    }
}

void QuickWorkers::serve(int epoll)
{
    std::array<epoll_event, eventsAtOnce> events;
    // Accepted and still waiting for their request: closed here when the server stops.
    std::unordered_set<int> waiting;
    for (;;)
    {
        const int ready = ::epoll_wait(epoll, events.data(), eventsAtOnce, -1);
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < ready; ++i)
        {
            const int fd = events[static_cast<std::size_t>(i)].data.fd;
            if (fd == StopEvent.get())
            {
                for (const int connection : waiting)
                    close(connection);
                return;
            }
            if (fd == Listener)
                acceptAll(epoll, waiting);
            else if (answer(fd))
                waiting.erase(fd);
        }
    }
}

void QuickWorkers::acceptAll(int epoll, std::unordered_set<int>& waiting)
{
    for (;;)
    {
        const int connection = ::accept4(Listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection < 0)
            return; // none left, or one the peer gave up: the next wait tells
        Gauge.enter();
        // Under load the request is usually there already.
        if (answer(connection))
            continue;
        watch(epoll, connection, EPOLLIN);
        waiting.insert(connection);
    }
}

bool QuickWorkers::answer(int connection)
{
    std::string request;
    if (!readRequest(connection, request))
        return false;
    if (!request.empty())
    {
        const std::string reply = Reply(request);
        // A reply of a few bytes fits any socket buffer: one write, or the peer is gone.
        (void)::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    close(connection);
    return true;
}

void QuickWorkers::close(int connection)
{
    // Counted out before the peer can see the close, as StandInServer does.
    Gauge.leave();
    ::close(connection);
}

} // namespace support
