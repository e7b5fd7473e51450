#include "scanclient/LoopedExchange.h"

#include "scanclient/Exchange.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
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
    // A bound of 1500 microseconds becomes 2 ms. Rounded down, one below a millisecond would
    // become 0 and mean no bound.
    return std::chrono::ceil<milliseconds>(
        std::chrono::microseconds(bounds.Silence.totalMicroseconds()));
}

constexpr milliseconds LONGEST_BUSY_PAUSE{1000};

} // namespace

LoopedExchange::LoopedExchange(const std::string& address, const ExchangeBounds& bounds,
                               const std::string& request, ReplyRoom& room, std::size_t share,
                               ConnectGate& gate, const FileJob* file)
    : Address(address), Bounds(bounds), Request(request), Room(room), Share(share), Gate(gate),
      File(file), Silence(silenceOf(bounds)),
      Whole(std::chrono::microseconds(bounds.whole().totalMicroseconds())), Start(Clock::now()),
      Socket(ORVEX::Socket::familyOf(address), SOCK_STREAM | SOCK_NONBLOCK)
{
    Bounds.restrict(Socket);
    Socket.useLookup(gate.lookup());
    Made.Chunks = HeldChunks(&Room.shelf());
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
        // In Busy there is nothing to watch, and only the deadline moves the exchange on.
        return 0;
    }
}

bool LoopedExchange::run(Clock::time_point now, bool expired)
{
    // A deadline that passed while the process could not run (stopped, starved) is judged
    // only once the socket has nothing for the step: what came meanwhile goes first.
    const std::uint32_t awaited = events();
    if (expired && awaited != 0 && Socket.ready(awaited == EPOLLIN ? POLLIN : POLLOUT))
        expired = false;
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
        case Step::Roomless:
            resume(now);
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

LoopedExchange::~LoopedExchange()
{
    become(Step::Over);
}

void LoopedExchange::become(Step step)
{
    if ((Now == Step::Busy) != (step == Step::Busy))
        Gate.busy(step == Step::Busy ? 1 : -1);
    if ((Now == Step::Roomless) != (step == Step::Roomless))
        Room.waiting(step == Step::Roomless ? 1 : -1);
    Now = step;
}

void LoopedExchange::connect(Clock::time_point now, bool expired)
{
    Connecting state = Connecting::Done;
    if (Now == Step::Fresh)
    {
        if (!Gate.mayConnect(now))
        {
            waitForTurn();
            return;
        }
        ++Connects;
        state = Socket.startConnect(Address);
    }
    else if (Now == Step::Busy)
    {
        if (!retry(now, expired))
            return;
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
        // A Unix listener with a full backlog cannot be watched for room: ask again when
        // another exchange ends, else less and less often.
        become(Step::Busy);
        Deadline = now + BusyPause;
        WholeDeadline = false;
        EndsSeen = Gate.ends();
        return;
    }
    if (state == Connecting::UnderWay)
    {
        waitFor(Step::Connecting, now);
        return;
    }
    Gate.connected(now);
    become(Step::Sending);
    send(now, false);
}

bool LoopedExchange::retry(Clock::time_point now, bool expired)
{
    if (!expired && Gate.ends() == EndsSeen)
        return false;
    if (Gate.away(now))
        Socket.giveUpConnect(Address, EAGAIN);
    if (!Gate.mayConnect(now))
    {
        waitForTurn();
        return false;
    }
    BusyPause = std::min(BusyPause * 2, LONGEST_BUSY_PAUSE);
    return true;
}

void LoopedExchange::waitForTurn()
{
    // The scan's connects of this second are spent: the next second's turn.
    become(Step::Busy);
    Deadline = Gate.nextWindow();
    WholeDeadline = false;
    EndsSeen = Gate.ends();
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
        if (!Room.admits(Share, File))
        {
            become(Step::Roomless);
            Deadline = Clock::time_point::max();
            WholeDeadline = false;
            RoomlessSince = now;
            // Counted as waiting first, then looked at again: room made meanwhile is seen.
            if (!Room.admits(Share, File))
                return;
            become(Step::Receiving);
        }
        if (!Socket.readSome(Chunk))
        {
            waitFor(Step::Receiving, now);
            return;
        }
        if (Chunk.empty())
        {
            become(Step::Over);
            Socket.close();
            return;
        }
        Bounds.take(Chunk, Received,
                    [&](std::string& taken)
                    {
                        const std::size_t before = Made.Chunks.held();
                        Made.Chunks.add(taken);
                        Room.add(Share, Made.Chunks.held() - before);
                    });
        // The whole bound is judged when the reply's next bytes are waited for: a reply that
        // came whole while the process could not run is heard whole.
    }
}

void LoopedExchange::resume(Clock::time_point now)
{
    if (!Room.admits(Share, File))
        return;
    Start += now - RoomlessSince;
    receive(now, false);
}

void LoopedExchange::waitFor(Step step, Clock::time_point now)
{
    become(step);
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
    become(Step::Over);
    Socket.close();
}

} // namespace ScanEngine
