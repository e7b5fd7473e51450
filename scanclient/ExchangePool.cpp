#include "scanclient/ExchangePool.h"

#include "scanclient/Outage.h"
#include "scanclient/PolledExchange.h"
#include "scanclient/Retry.h"

#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace
{

/// The first bytes of a reply that arrived in chunks, enough to tell its class.
std::string head(const std::vector<std::string>& chunks)
{
    constexpr std::size_t LENGTH = 5;
    std::string text;
    for (const std::string& chunk : chunks)
    {
        text.append(chunk, 0, LENGTH - text.size());
        if (text.size() == LENGTH)
            break;
    }
    return text;
}

std::size_t sizeOf(const std::vector<Attempt>& attempts)
{
    std::size_t bytes = 0;
    for (const Attempt& attempt : attempts)
        for (const std::string& chunk : attempt.Chunks)
            bytes += chunk.size();
    return bytes;
}

} // namespace

ExchangePool::ExchangePool(const std::string& address, const Poco::Timespan& timeout,
                           unsigned int threads)
    : Address(address), Timeout(timeout), StopEvent(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (StopEvent < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    Threads.reserve(threads);
    try
    {
        for (unsigned int i = 0; i < threads; ++i)
            Threads.emplace_back(&ExchangePool::work, this);
    }
    catch (...)
    {
        // The system refused a thread: the ones there are must not outlive the pool.
        stop();
        joinAll();
        throw;
    }
}

ExchangePool::~ExchangePool()
{
    stop();
    joinAll();
}

void ExchangePool::joinAll()
{
    for (std::thread& thread : Threads)
        thread.join();
    Threads.clear();
    if (StopEvent >= 0)
        ::close(StopEvent);
    StopEvent = -1;
}

void ExchangePool::start(std::shared_ptr<FileJob> job)
{
    {
        const std::lock_guard<std::mutex> lock(Mutex);
        Queue.push_back(std::move(job));
        UnderWay.fetch_add(1, std::memory_order_relaxed);
    }
    WorkReady.notify_one();
}

void ExchangePool::stop()
{
    {
        const std::lock_guard<std::mutex> lock(Mutex);
        if (Stopped)
            return;
        Stopped = true;
        Queue.clear();
        Pausing.clear();
    }
    const eventfd_t one = 1;
    // Cannot fail short of a bad descriptor: the counter is far from its limit.
    (void)::eventfd_write(StopEvent, one);
    WorkReady.notify_all();
    Progress.notify_all();
}

void ExchangePool::work()
{
    for (std::shared_ptr<FileJob> job = next(); job; job = next())
    {
        const bool again = attempt(*job);
        {
            const std::lock_guard<std::mutex> lock(Mutex);
            UnderWay.fetch_sub(1, std::memory_order_relaxed);
            if (Stopped)
                return;
            if (again)
            {
                job->Due = Clock::now() + std::chrono::milliseconds(Retry::PAUSE_MS);
                Pausing.push_back(job);
            }
            else
            {
                job->Bytes = sizeOf(job->File.Attempts);
                HeldBytes.fetch_add(job->Bytes, std::memory_order_relaxed);
                job->Done.store(true, std::memory_order_release);
            }
        }
        Progress.notify_all();
        // An idle thread is to watch the pause's end.
        if (again)
            WorkReady.notify_one();
    }
}

std::shared_ptr<FileJob> ExchangePool::next()
{
    std::unique_lock<std::mutex> lock(Mutex);
    for (;;)
    {
        if (Stopped)
            return nullptr;
        std::deque<std::shared_ptr<FileJob>>* from = nullptr;
        if (!Pausing.empty() && Pausing.front()->Due <= Clock::now())
            from = &Pausing;
        else if (!Queue.empty())
            from = &Queue;
        if (from != nullptr)
        {
            std::shared_ptr<FileJob> job = std::move(from->front());
            from->pop_front();
            if (from == &Pausing)
                UnderWay.fetch_add(1, std::memory_order_relaxed);
            return job;
        }
        if (Pausing.empty())
        {
            WorkReady.wait(lock);
            continue;
        }
        // A copy: the wait reads its deadline again, when another thread may have taken the
        // file and the walk reported and freed it.
        const Clock::time_point due = Pausing.front()->Due;
        WorkReady.wait_until(lock, due);
    }
}

bool ExchangePool::attempt(FileJob& job)
{
    AnsweredFile& file = job.File;
    try
    {
        PolledExchange exchange(Address, Timeout, StopEvent);
        file.Attempts.emplace_back();
        Attempt& made = file.Attempts.back();
        switch (exchange.run(file.Request, made))
        {
        case PolledExchange::Outcome::Answered:
            return Retry::askAgain(static_cast<int>(file.Attempts.size()), head(made.Chunks));
        case PolledExchange::Outcome::Failed:
            // An address that can never work is not tried again.
            return !Outage::isPermanent(made.ConnectError) &&
                   Retry::askAgain(static_cast<int>(file.Attempts.size()), "ERROR");
        case PolledExchange::Outcome::Stopped:
            break;
        }
    }
    catch (...)
    {
        file.Error = std::current_exception();
    }
    return false;
}
