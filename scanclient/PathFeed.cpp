/*
 * A reading thread moves paths from the source into a queue, and take hands them out in order. One
 * mutex guards the queue, its byte count and the flags; one condition variable wakes both sides.
 * Destruction sets Stopping, interrupts the source, then joins.
 */
#include "scanclient/PathFeed.h"

#include "scanclient/PathSource.h"

namespace ScanEngine
{

PathFeed::PathFeed(PathSource& source, std::function<void()> arrived)
    : Source(source), Arrived(std::move(arrived)), Reader([this] { read(); })
{
}

PathFeed::~PathFeed()
{
    {
        const std::lock_guard<std::mutex> lock(Mutex);
        Stopping = true;
    }
    Changed.notify_all();
    Source.interrupt();
    Reader.join();
}

bool PathFeed::full() const
{
    // Judged before the next path's length is known: with 65535 bytes queued, one more path of any
    // length still enters.
    return Paths.size() >= AHEAD || Bytes >= AHEAD_BYTES;
}

void PathFeed::read()
{
    std::string path;
    bool more = true;
    while (more)
    {
        {
            std::unique_lock<std::mutex> lock(Mutex);
            Changed.wait(lock, [this] { return Stopping || !full(); });
            if (Stopping)
                return;
        }
        try
        {
            // Called unlocked, so a silent source blocks neither ready nor take.
            more = Source.next(path);
        }
        catch (...)
        {
            const std::lock_guard<std::mutex> lock(Mutex);
            Failure = std::current_exception();
            more = false;
        }
        deliver(more, path);
    }
}

void PathFeed::deliver(bool more, std::string& path)
{
    {
        const std::lock_guard<std::mutex> lock(Mutex);
        if (more)
        {
            Bytes += path.size();
            Paths.push_back(std::move(path));
        }
        else
            Ended = true;
    }
    Changed.notify_all();
    // Called after the lock is released, so the callback may call ready without deadlock.
    Arrived();
}

bool PathFeed::ready() const
{
    const std::lock_guard<std::mutex> lock(Mutex);
    return !Paths.empty() || Ended;
}

bool PathFeed::take(std::string& path)
{
    {
        std::unique_lock<std::mutex> lock(Mutex);
        Changed.wait(lock, [this] { return !Paths.empty() || Ended; });
        if (Paths.empty())
        {
            // Reached only with the queue empty: paths read before the failure come out first.
            if (Failure)
                std::rethrow_exception(Failure);
            return false;
        }
        path = std::move(Paths.front());
        Paths.pop_front();
        Bytes -= path.size();
    }
    Changed.notify_all();
    return true;
}

} // namespace ScanEngine
