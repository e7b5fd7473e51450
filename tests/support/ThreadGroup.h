#ifndef SUPPORT_THREADGROUP_INCLUDED
#define SUPPORT_THREADGROUP_INCLUDED

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace support
{

/// Threads started one per task and joined when they are done, at joinAll, or on destruction.
class ThreadGroup
{
public:
    ThreadGroup() = default;
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;
    ~ThreadGroup();

    /// Starts task on a thread of its own; an exception it throws is swallowed.
    void run(std::function<void()> task);
    /// Waits for every task, including ones started meanwhile.
    void joinAll();

private:
    struct Member
    {
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    /// Joins the threads whose task is over; the caller holds Mutex.
    void reapFinished();

    std::mutex Mutex;
    std::list<Member> Members;
};

} // namespace support

#endif
