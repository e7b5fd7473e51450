#ifndef SCANCLIENT_PATHFEED_INCLUDED
#define SCANCLIENT_PATHFEED_INCLUDED

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class PathSource;

namespace ScanEngine
{

/// A source's paths read ahead on a thread of the feed's own into a small bounded queue, so
/// that the walking thread can report answered files while the source is silent.
class PathFeed
{
public:
    /// Paths read ahead at most, and their bytes (the first is always let in).
    static constexpr std::size_t AHEAD = 64;
    static constexpr std::size_t AHEAD_BYTES = 64 * 1024;

    /// Starts reading; arrived runs on the reading thread each time a path, the end or a
    /// failure has come. Throws std::system_error when the system refuses the thread.
    PathFeed(PathSource& source, std::function<void()> arrived);
    /// Interrupts the source and waits for the reading thread.
    ~PathFeed();
    PathFeed(const PathFeed&) = delete;
    PathFeed& operator=(const PathFeed&) = delete;

    /// Whether take would not wait. Safe from any thread.
    bool ready() const;
    /// The next path, waiting for it; false at the end; rethrows what the source threw.
    bool take(std::string& path);

private:
    void read();
    void deliver(bool more, std::string& path);
    bool full() const;

    PathSource& Source;
    const std::function<void()> Arrived;
    mutable std::mutex Mutex;
    std::condition_variable Changed;
    std::deque<std::string> Paths;
    std::size_t Bytes = 0;
    bool Ended = false;
    bool Stopping = false;
    std::exception_ptr Failure;
    std::thread Reader;
};

} // namespace ScanEngine

#endif
