#ifndef SCANCLIENT_EXCHANGEPOOL_INCLUDED
#define SCANCLIENT_EXCHANGEPOOL_INCLUDED

#include "scanclient/FileJob.h"

#include <Poco/Timespan.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/// Threads that make the attempts of files in flight, each one exchange at a time. A file
/// whose reply is to be asked again waits for its pause in a queue of its own, so that the
/// thread takes the next file meanwhile; nothing here logs or calls a hook.
class ExchangePool
{
public:
    using Clock = std::chrono::steady_clock;

    /// Throws std::system_error, with no thread left behind, when the system refuses one.
    ExchangePool(const std::string& address, const Poco::Timespan& timeout, unsigned int threads);
    ExchangePool(const ExchangePool&) = delete;
    ExchangePool& operator=(const ExchangePool&) = delete;
    /// Stops every exchange and waits for the threads.
    ~ExchangePool();

    /// Makes the file's attempts; the caller keeps it until it is done.
    void start(std::shared_ptr<FileJob> job);
    /// Files started and not done whose attempt is made or waits for a thread.
    std::size_t underWay() const { return UnderWay.load(std::memory_order_relaxed); }
    /// Bytes of the replies of files whose attempts are over, until released.
    std::size_t heldBytes() const { return HeldBytes.load(std::memory_order_relaxed); }
    void release(std::size_t bytes) { HeldBytes.fetch_sub(bytes, std::memory_order_relaxed); }
    /// Blocks until ready() holds, tested after every attempt that ends.
    template <typename Ready> void waitUntil(Ready ready)
    {
        std::unique_lock<std::mutex> lock(Mutex);
        Progress.wait(lock, ready);
    }
    /// The same, false when the deadline passed first.
    template <typename Ready> bool waitUntil(Ready ready, Clock::time_point deadline)
    {
        std::unique_lock<std::mutex> lock(Mutex);
        return Progress.wait_until(lock, deadline, ready);
    }
    /// Ends every exchange under way at once and makes no further attempt.
    void stop();

private:
    void work();
    /// The next attempt to make: a file whose pause is over first, then a new one; null
    /// once stopped.
    std::shared_ptr<FileJob> next();
    /// Makes one attempt; true when the reply is to be asked again.
    bool attempt(FileJob& job);
    void joinAll();

    const std::string Address;
    const Poco::Timespan Timeout;
    /// Readable once stopped: every poll of an exchange watches it.
    int StopEvent;
    std::atomic<std::size_t> UnderWay{0};
    std::atomic<std::size_t> HeldBytes{0};

    std::mutex Mutex;
    std::condition_variable WorkReady;
    std::condition_variable Progress;
    std::deque<std::shared_ptr<FileJob>> Queue;
    /// In the order of their due times, since every pause is as long.
    std::deque<std::shared_ptr<FileJob>> Pausing;
    bool Stopped = false;
    std::vector<std::thread> Threads;
};

#endif
