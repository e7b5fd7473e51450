/*
 * Runs many non-blocking exchanges on one thread. Each turn of run() hands finished attempts to
 * the host and takes new files, starts them, steps the exchanges that wait for others, then sleeps
 * in epoll until a socket, a wake, a stop or the nearest deadline. Every step of an exchange ends
 * in afterStep(), which either renews what epoll watches or moves the attempt to Over for the next
 * trade. Flights, Used and Over have no lock, as only the loop's thread touches them while it
 * runs; other threads reach it through the Wake and Stop descriptors.
 */
#include "scanclient/ExchangeLoop.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace ScanEngine
{

namespace
{

// Both marks share the event's 64-bit field with indexes into Flights, so they sit at the top of
// the range, where no index reaches.
constexpr std::uint64_t WAKE_MARK = UINT64_MAX;
constexpr std::uint64_t STOP_MARK = UINT64_MAX - 1;
constexpr int EVENTS_AT_ONCE = 64;

void watchMark(int epoll, int fd, std::uint64_t mark)
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = mark;
    if (::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) < 0)
        throw std::system_error(errno, std::generic_category(), "epoll_ctl");
}

} // namespace

ExchangeLoop::ExchangeLoop(Host& host, const Shared& shared, std::size_t number, std::size_t files,
                           int stop)
    : Pool(host), Exchanges(shared), Number(number), Stop(stop), Flights(files + 1)
{
    try
    {
        Epoll = ::epoll_create1(EPOLL_CLOEXEC);
        if (Epoll < 0)
            throw std::system_error(errno, std::generic_category(), "epoll_create1");
        Wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (Wake < 0)
            throw std::system_error(errno, std::generic_category(), "eventfd");
        watchMark(Epoll, Wake, WAKE_MARK);
        watchMark(Epoll, Stop, STOP_MARK);
    }
    catch (...)
    {
        // The destructor does not run for an object whose constructor threw, so the descriptors
        // opened so far are closed here.
        closeAll();
        throw;
    }
}

ExchangeLoop::~ExchangeLoop()
{
    Flights.clear();
    closeAll();
}

void ExchangeLoop::closeAll()
{
    if (Wake >= 0)
        ::close(Wake);
    if (Epoll >= 0)
        ::close(Epoll);
    Wake = Epoll = -1;
}

void ExchangeLoop::start(int stackBytes)
{
    Thread = std::make_unique<Poco::Thread>();
    Thread->setStackSize(stackBytes);
    // Started on the loop itself, not a function object: the thread shares no counted
    // pointer with the caller.
    Thread->start(*this);
}

void ExchangeLoop::join()
{
    if (Thread)
        Thread->join();
    Thread.reset();
}

// Called from other threads. A wake sent before the loop sleeps is not lost: the counter stays
// readable until wait() reads it.
void ExchangeLoop::wake()
{
    // Cannot fail short of a bad descriptor: the counter is far from its limit.
    (void)::eventfd_write(Wake, 1);
}

void ExchangeLoop::run()
{
    std::vector<std::shared_ptr<FileJob>> taken;
    for (;;)
    {
        // Reset each turn, since the host sets it only when there is a pause to wait for.
        Clock::time_point due = Clock::time_point::max();
        taken.clear();
        if (!Pool.trade(Number, Over, room(), Used < Flights.size(), taken, due))
            return;
        Over.clear();
        begin(taken);
        // A wake does not say what it was for, so each turn steps the waiting exchanges.
        stepWaiting(Clock::now());
        // Attempts over at once (a refused connect) are filed without a wait.
        if (!Over.empty())
            continue;
        if (!wait(timeout(Clock::now(), due)))
            return;
    }
}

void ExchangeLoop::begin(std::vector<std::shared_ptr<FileJob>>& taken)
{
    std::size_t place = 0;
    bool refused = false;
    for (std::shared_ptr<FileJob>& job : taken)
    {
        // One at a time would not try the next file either: it would wait for the server.
        if (refused)
        {
            Over.push_back({std::move(job), {}, nullptr, true});
            continue;
        }
        while (Flights[place].Exchange)
            ++place;
        Flight& flight = Flights[place];
        try
        {
            flight.Exchange =
                std::make_unique<LoopedExchange>(Exchanges.Address, Exchanges.Bounds, job->Request,
                                                 Exchanges.Room, Number, Exchanges.Gate, job.get());
        }
        catch (...)
        {
            // The place stays empty and Used unchanged, so the next file can have it.
            Over.push_back({std::move(job), {}, std::current_exception()});
            continue;
        }
        // The exchange was given only a bare pointer, so the flight keeps the file alive.
        flight.Job = std::move(job);
        ++Used;
        const bool over = flight.Exchange->advance(Clock::now());
        // Read before afterStep(), which moves the attempt out and empties the flight.
        refused = over && flight.Exchange->attempt().End.ConnectError != 0;
        afterStep(place, over);
    }
}

void ExchangeLoop::afterStep(std::size_t place, bool over)
{
    Flight& flight = Flights[place];
    if (!over)
    {
        watch(flight, place);
        return;
    }
    Over.push_back({std::move(flight.Job), std::move(flight.Exchange->attempt()), nullptr});
    // Its socket is closed, and so out of the epoll set.
    flight = Flight();
    --Used;
    Exchanges.Gate.ended();
    // A full listener may have room now: the loops' exchanges that wait for it ask again.
    if (Exchanges.Gate.anyBusy())
        Pool.wakeAll();
}

void ExchangeLoop::watch(Flight& flight, std::size_t place)
{
    const int fd = flight.Exchange->descriptor();
    const std::uint32_t events = flight.Exchange->events();
    const unsigned int connects = flight.Exchange->connects();
    // A new socket can get the number of the closed one, so the count of connects is compared as
    // well as the descriptor.
    const bool renewed = connects != flight.Connects || fd != flight.Watched;
    if (!renewed && events == flight.Events)
        return;
    if (events == 0)
    {
        // Only the time is waited for: a socket left watched would wake the thread for
        // nothing.
        if (!renewed && flight.Watched >= 0)
            (void)::epoll_ctl(Epoll, EPOLL_CTL_DEL, flight.Watched, nullptr);
        // Differs from any open descriptor, so the next call counts as renewed and adds the socket
        // again.
        flight.Watched = -1;
        flight.Events = 0;
        flight.Connects = connects;
        return;
    }
    epoll_event event{};
    event.events = events;
    event.data.u64 = place;
    const bool added =
        (!renewed && flight.Watched >= 0)
            ? ::epoll_ctl(Epoll, EPOLL_CTL_MOD, fd, &event) == 0
            : ::epoll_ctl(Epoll, EPOLL_CTL_ADD, fd, &event) == 0 ||
                  (errno == EEXIST && ::epoll_ctl(Epoll, EPOLL_CTL_MOD, fd, &event) == 0);
    // A descriptor the set refuses is left to its deadline.
    flight.Watched = added ? fd : -1;
    flight.Events = added ? events : 0;
    flight.Connects = connects;
}

void ExchangeLoop::expire(Clock::time_point now)
{
    for (std::size_t place = 0; place < Flights.size(); ++place)
    {
        Flight& flight = Flights[place];
        if (flight.Exchange && flight.Exchange->deadline() <= now)
            afterStep(place, flight.Exchange->expire(now));
    }
}

void ExchangeLoop::stepWaiting(Clock::time_point now)
{
    for (std::size_t place = 0; place < Flights.size(); ++place)
    {
        Flight& flight = Flights[place];
        if (flight.Exchange && flight.Exchange->waitsForOthers())
            afterStep(place, flight.Exchange->advance(now));
    }
}

std::size_t ExchangeLoop::room() const
{
    // The extra place is left out. With 8 files there are 9 places: 3 used give 5, and 9 used give
    // 0 instead of wrapping below zero.
    const std::size_t files = Flights.size() - 1;
    return Used < files ? files - Used : 0;
}

int ExchangeLoop::timeout(Clock::time_point now, Clock::time_point due) const
{
    Clock::time_point nearest = due;
    for (const Flight& flight : Flights)
        if (flight.Exchange)
            nearest = std::min(nearest, flight.Exchange->deadline());
    if (nearest == Clock::time_point::max())
        return -1;
    if (nearest <= now)
        return 0;
    // Rounded up: 0.4 ms left gives 1, where 0 would make the loop spin until the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(nearest - now).count();
    return static_cast<int>(std::min<decltype(left)>(left, INT_MAX));
}

bool ExchangeLoop::wait(int milliseconds)
{
    epoll_event events[EVENTS_AT_ONCE];
    int ready = ::epoll_wait(Epoll, events, EVENTS_AT_ONCE, milliseconds);
    // Interrupted, or refused: the deadlines are looked at all the same.
    ready = std::max(ready, 0);
    const Clock::time_point now = Clock::now();
    for (int i = 0; i < ready; ++i)
    {
        const std::uint64_t mark = events[i].data.u64;
        // Stop is left unread, so it stays readable for the other loops that share it.
        if (mark == STOP_MARK)
            return false;
        if (mark == WAKE_MARK)
        {
            // Reading resets the counter, so many wakes cost one turn; left unread, it would end
            // every later wait at once.
            eventfd_t count = 0;
            (void)::eventfd_read(Wake, &count);
            continue;
        }
        const auto place = static_cast<std::size_t>(mark);
        if (Flights[place].Exchange)
            afterStep(place, Flights[place].Exchange->advance(now));
    }
    // Comes after the events, so an exchange whose socket was ready is advanced before its
    // deadline is checked.
    expire(now);
    return true;
}

} // namespace ScanEngine
