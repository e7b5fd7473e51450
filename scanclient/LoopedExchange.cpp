#include "scanclient/LoopedExchange.h"

#include "scanclient/Exchange.h"

#include <algorithm>
#include <cerrno>
#include <sys/epoll.h>

namespace ScanEngine
{

namespace
{

using std::chrono::milliseconds;

/// The silence bound as a blocking exchange's poll would wait it: whole milliseconds,
/// rounded up; zero for no bound.
LoopedExchange::Clock::duration silenceOf(const ExchangeBounds& bounds)
{
    return std::chrono::ceil<milliseconds>(
        std::chrono::microseconds(bounds.Silence.totalMicroseconds()));
}

constexpr milliseconds LONGEST_BUSY_PAUSE{50};

} // namespace

LoopedExchange::LoopedExchange(const std::string& address, const ExchangeBounds& bounds,
                               const std::string& request, std::atomic<std::size_t>& arriving)
    : Address(address), Bounds(bounds), Request(request), Arriving(arriving),
      Silence(silenceOf(bounds)),
      Whole(std::chrono::microseconds(bounds.whole().totalMicroseconds())), Start(Clock::now()),
      Socket(ORVEX::Socket::familyOf(address), SOCK_STREAM | SOCK_NONBLOCK)
{
    Bounds.restrict(Socket);
}

bool LoopedExchange::advance(Clock::time_point now)
{
    return run(now, false);
}

bool LoopedExchange::expire(Clock::time_point now)
{
    return run(now, true);
}

std::uint32_t LoopedExchange::events() const
{
    switch (Now)
    {
    case Step::Connecting:
    case Step::Sending:
        return EPOLLOUT;
    case Step::Receiving:
        return EPOLLIN;
    default:
        return 0;
    }
}

bool LoopedExchange::run(Clock::time_point now, bool expired)
{
    try
    {
        switch (Now)
        {
        case Step::Fresh:
        case Step::Busy:
        case Step::Connecting:
            connect(now, expired);
            break;
        case Step::Sending:
            send(now, expired);
            break;
        case Step::Receiving:
            receive(now, expired);
            break;
        case Step::Over:
            break;
        }
    }
    catch (...)
    {
        failed();
    }
    return Now == Step::Over;
}

void LoopedExchange::connect(Clock::time_point now, bool expired)
{
    using Connecting = ORVEX::ClientSocket::Connecting;
    Connecting state = Connecting::Done;
    if (Now == Step::Fresh)
    {
        ++Connects;
        state = Socket.startConnect(Address);
    }
    else if (Now == Step::Busy)
    {
        if (!expired)
            return;
        BusyWaited += BusyPause;
        BusyPause = std::min(BusyPause * 2, LONGEST_BUSY_PAUSE);
        state = Socket.startConnect(Address);
    }
    else
    {
        if (expired)
        {
            checkWhole();
            Socket.giveUpConnect(Address, EINPROGRESS);
        }
        // A failed address hands on to the host's next one, under way again.
        state = Socket.finishConnect(Address);
        if (state == Connecting::UnderWay)
            ++Connects;
    }
    if (state == Connecting::Busy)
    {
        // A Unix listener with a full backlog cannot be watched for room: ask again, less and
        // less often, for as long as a blocking connect would have waited.
        if (Silence > Clock::duration::zero() && BusyWaited >= Silence)
            Socket.giveUpConnect(Address, EAGAIN);
        Now = Step::Busy;
        Deadline = now + BusyPause;
        WholeDeadline = false;
        return;
    }
    if (state == Connecting::UnderWay)
    {
        waitFor(Step::Connecting, now);
        return;
    }
    Now = Step::Sending;
    send(now, false);
}

void LoopedExchange::send(Clock::time_point now, bool expired)
{
    // A send that cannot go on ends silently, as the blocking send does; the reply's wait
    // then tells.
    if (expired)
        checkWhole();
    else if (!Socket.sendSome(Request, Sent))
    {
        waitFor(Step::Sending, now);
        return;
    }
    // The reply takes the server's time: wait before the first read.
    waitFor(Step::Receiving, now);
}

void LoopedExchange::receive(Clock::time_point now, bool expired)
{
    if (expired)
    {
        checkWhole();
        ORVEX::Socket::failRead(EAGAIN);
    }
    for (;;)
    {
        if (!Socket.readSome(Chunk))
        {
            waitFor(Step::Receiving, now);
            return;
        }
        if (Chunk.empty())
        {
            Now = Step::Over;
            Socket.close();
            return;
        }
        Bounds.take(Chunk, Received,
                    [&](std::string& taken)
                    {
                        Arriving.fetch_add(taken.size(), std::memory_order_relaxed);
                        Made.Chunks.push_back(std::move(taken));
                    });
        if (Whole > Clock::duration::zero() && now - Start >= Whole)
            Bounds.tooSlow();
    }
}

void LoopedExchange::waitFor(Step step, Clock::time_point now)
{
    Now = step;
    Deadline = Clock::time_point::max();
    WholeDeadline = false;
    if (Whole > Clock::duration::zero())
    {
        if (now - Start >= Whole)
            Bounds.tooSlow();
        Deadline = Start + Whole;
        WholeDeadline = true;
    }
    if (Silence > Clock::duration::zero() && now + Silence <= Deadline)
    {
        Deadline = now + Silence;
        WholeDeadline = false;
    }
}

void LoopedExchange::checkWhole() const
{
    if (WholeDeadline)
        Bounds.tooSlow();
}

void LoopedExchange::failed()
{
    Exchange::fail(Made.End);
    Exchange::noteConnect(Made.End, Socket);
    Now = Step::Over;
    Socket.close();
}

} // namespace ScanEngine
