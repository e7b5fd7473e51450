#include "scanclient/PolledExchange.h"

#include "scanclient/Exchange.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>

namespace ScanEngine
{

namespace
{

/// The silence bound in milliseconds for poll, rounded up; -1 (no bound) for zero.
int pollMilliseconds(const Poco::Timespan& timeout)
{
    const Poco::Timespan::TimeDiff micro = timeout.totalMicroseconds();
    if (micro <= 0)
        return -1;
    return static_cast<int>(std::min<Poco::Timespan::TimeDiff>((micro + 999) / 1000, INT_MAX));
}

} // namespace

PolledExchange::PolledExchange(const std::string& address, const ExchangeBounds& bounds, int stop)
    : Address(address), Bounds(bounds), SilenceMs(pollMilliseconds(bounds.Silence)),
      WholeUs(bounds.whole().totalMicroseconds()), Stop(stop),
      Socket(ORVEX::Socket::familyOf(address), SOCK_STREAM | SOCK_NONBLOCK)
{
}

PolledExchange::Outcome PolledExchange::run(const std::string& request, Attempt& attempt,
                                            std::atomic<std::size_t>& arriving)
{
    try
    {
        connect();
        send(request);
        receive(attempt.Chunks, arriving);
        return Outcome::Answered;
    }
    catch (const Stopped&)
    {
        return Outcome::Stopped;
    }
    catch (...)
    {
        Exchange::fail(attempt.End);
        Exchange::noteConnect(attempt.End, Socket);
        return Outcome::Failed;
    }
}

void PolledExchange::connect()
{
    using Connecting = ORVEX::ClientSocket::Connecting;
    Connecting state = Socket.startConnect(Address);
    // A Unix listener with a full backlog cannot be polled for room: ask again, less and less
    // often, for as long as a blocking connect would have waited.
    long waited = 0;
    for (int pause = 1; state == Connecting::Busy; pause = std::min(pause * 2, 50))
    {
        if (SilenceMs >= 0 && waited >= SilenceMs)
            Socket.giveUpConnect(Address, EAGAIN);
        waitFor(0, pause);
        waited += pause;
        state = Socket.startConnect(Address);
    }
    // A failed address hands on to the host's next one, under way again.
    while (state == Connecting::UnderWay)
    {
        if (!waitFor(POLLOUT))
            Socket.giveUpConnect(Address, EINPROGRESS);
        state = Socket.finishConnect(Address);
    }
}

void PolledExchange::send(const std::string& request)
{
    // A send that cannot go on ends silently, as the blocking send does; the reply's wait
    // then tells.
    std::size_t offset = 0;
    while (!Socket.sendSome(request, offset))
        if (!waitFor(POLLOUT))
            return;
}

void PolledExchange::receive(std::vector<std::string>& chunks, std::atomic<std::size_t>& arriving)
{
    std::string chunk;
    std::size_t received = 0;
    // The reply takes the server's time: wait before the first read.
    bool ready = waitFor(POLLIN);
    for (;;)
    {
        if (!ready)
            ORVEX::Socket::failRead(EAGAIN);
        if (!Socket.readSome(chunk))
        {
            ready = waitFor(POLLIN);
            continue;
        }
        if (chunk.empty())
            return;
        Bounds.take(chunk, received,
                    [&](std::string& taken)
                    {
                        arriving.fetch_add(taken.size(), std::memory_order_relaxed);
                        chunks.push_back(std::move(taken));
                    });
        if (WholeUs > 0 && Start.elapsed() >= WholeUs)
            Bounds.tooSlow();
    }
}

bool PolledExchange::waitFor(short events)
{
    if (WholeUs <= 0)
        return waitFor(events, SilenceMs);
    const Poco::Timespan::TimeDiff left = WholeUs - Start.elapsed();
    if (left <= 0)
        Bounds.tooSlow();
    const int leftMs =
        static_cast<int>(std::min<Poco::Timespan::TimeDiff>((left + 999) / 1000, INT_MAX));
    if (SilenceMs >= 0 && SilenceMs <= leftMs)
        return waitFor(events, SilenceMs);
    if (waitFor(events, leftMs))
        return true;
    Bounds.tooSlow();
}

bool PolledExchange::waitFor(short events, int milliseconds)
{
    pollfd watched[2] = {{events != 0 ? Socket.descriptor() : -1, events, 0}, {Stop, POLLIN, 0}};
    int ready = 0;
    do
        ready = ::poll(watched, 2, milliseconds);
    while (ready < 0 && errno == EINTR);
    if (watched[1].revents != 0)
        throw Stopped();
    return ready > 0;
}

} // namespace ScanEngine
