#ifndef SCANCLIENT_EXCHANGELOOP_INCLUDED
#define SCANCLIENT_EXCHANGELOOP_INCLUDED

#include "scanclient/FileJob.h"
#include "scanclient/LoopedExchange.h"

#include <Poco/Runnable.h>
#include <Poco/Thread.h>

#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <vector>

namespace ScanEngine
{

/// One thread that makes the attempts of up to a number of files at once, each on its own
/// non-blocking connection, all watched by one epoll set: a file costs the thread its socket
/// calls, not a wake-up of its own. Files come from the pool, and go back to it when their
/// attempt is over, in batches.
class ExchangeLoop : private Poco::Runnable
{
public:
    using Clock = std::chrono::steady_clock;

    /// An attempt that is over, for the pool to file.
    struct Ended
    {
        std::shared_ptr<FileJob> Job;
        Attempt Made;
        /// What the system refused instead of an attempt (a socket).
        std::exception_ptr Error;
        /// Not attempted: a connect of the same batch was refused at once, so the server is
        /// likely away, which the pool then knows before this file is tried.
        bool Untried = false;
    };

    /// What the loops trade with: the files they are given and the attempts they give back.
    class Host
    {
    public:
        /// A loop's turn: files its attempts that are over, then takes up to room files to make
        /// attempts of, and when it has room left, when the next pause ends in due. With spare,
        /// the front file may be taken beyond room. False once stopped.
        virtual bool trade(std::size_t loop, std::vector<Ended>& over, std::size_t room, bool spare,
                           std::vector<std::shared_ptr<FileJob>>& taken,
                           Clock::time_point& due) = 0;
        /// Room was made or an exchange ended: every loop steps its exchanges that wait for
        /// the others.
        virtual void wakeAll() = 0;
        virtual ~Host() = default;
    };

    /// What the loops' exchanges are made with and share.
    struct Shared
    {
        const std::string& Address;
        const ExchangeBounds& Bounds;
        ReplyRoom& Room;
        ConnectGate& Gate;
    };

    /// Throws std::system_error when the system refuses an epoll set or an eventfd.
    /// number: the loop's among the host's, also its share of the bytes held.
    ExchangeLoop(Host& host, const Shared& shared, std::size_t number, std::size_t files, int stop);
    ExchangeLoop(const ExchangeLoop&) = delete;
    ExchangeLoop& operator=(const ExchangeLoop&) = delete;
    /// The thread must have been joined.
    ~ExchangeLoop() override;

    /// Throws Poco::SystemException when the system refuses the thread.
    void start(int stackBytes);
    void join();
    /// Breaks the thread's wait, for work that has come.
    void wake();

private:
    struct Flight
    {
        std::shared_ptr<FileJob> Job;
        std::unique_ptr<LoopedExchange> Exchange;
        /// What the epoll set watches for it.
        int Watched = -1;
        std::uint32_t Events = 0;
        unsigned int Connects = 0;
    };

    void closeAll();
    void run() override;
    /// Starts the exchange of each file taken, in free places.
    void begin(std::vector<std::shared_ptr<FileJob>>& taken);
    /// After a step of the flight at place: over, or watched for what it waits for now.
    void afterStep(std::size_t place, bool over);
    void watch(Flight& flight, std::size_t place);
    /// Steps every flight whose deadline has passed.
    void expire(Clock::time_point now);
    /// Steps every flight that waits for the other exchanges (room to read, an end).
    void stepWaiting(Clock::time_point now);
    /// Places for ordinary files now free.
    std::size_t room() const;
    /// Milliseconds until the nearest deadline, due included; -1 for none.
    int timeout(Clock::time_point now, Clock::time_point due) const;
    /// False once the stop descriptor turned readable.
    bool wait(int milliseconds);

    Host& Pool;
    const Shared Exchanges;
    const std::size_t Number;
    const int Stop;
    int Epoll = -1;
    int Wake = -1;
    /// One place more than the loop's files: the file the walk reports next may need it
    /// while every other place waits for room.
    std::vector<Flight> Flights;
    std::size_t Used = 0;
    std::vector<Ended> Over;
    std::unique_ptr<Poco::Thread> Thread;
};

} // namespace ScanEngine

#endif
