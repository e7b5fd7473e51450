/*
 * Runs the exchanges of a walk's files on a fixed set of worker threads and hands the results back
 * in walk order. A file's job sits in two queues: Entries keeps the order and belongs to the
 * walk's thread, while Queue, under Mutex, feeds the workers. A worker fills the job without the
 * lock and then sets Done under it, which is what allows takeOldest to read the result. Notices go
 * into Entries alone and are done from the start.
 */
#include "scanclient/FilesInFlight.h"

#include "scanclient/Exchange.h"
#include "scanclient/Retry.h"

#include <chrono>

namespace
{

/// The first bytes of a reply that arrived in chunks, enough to tell its class.
std::string head(const std::vector<std::string>& chunks)
{
    constexpr std::size_t LENGTH = 5;
    std::string text;
    for (const std::string& chunk : chunks)
    {
        // Takes only what is still missing: after a chunk of 2 bytes the next one gives at most 3.
        // A shorter reply yields a shorter text.
        text.append(chunk, 0, LENGTH - text.size());
        if (text.size() == LENGTH)
            break;
    }
    return text;
}

} // namespace

FilesInFlight::FilesInFlight(const std::string& address, const Poco::Timespan& timeout,
                             unsigned int files)
    : Address(address), Timeout(timeout), Capacity(files)
{
    Workers.reserve(files);
    try
    {
        for (unsigned int i = 0; i < files; ++i)
            Workers.emplace_back(&FilesInFlight::work, this);
    }
    catch (...)
    {
        // The system refused a thread: the ones there are must not outlive the object.
        stop();
        throw;
    }
}

FilesInFlight::~FilesInFlight()
{
    stop();
}

// The order matters: an idle worker leaves its wait only once Abandoned is set, so joining first
// would block for good. An exchange already running is not cut short, and the join lasts until it
// ends.
void FilesInFlight::stop()
{
    abandon();
    for (std::thread& worker : Workers)
        worker.join();
}

void FilesInFlight::start(std::string path, std::string request, unsigned int levels)
{
    auto job = std::make_shared<Job>();
    job->Request = std::move(request);
    job->Result.Path = std::move(path);
    job->Result.Levels = levels;
    Entries.push_back(job);
    // Counts files not yet taken back, finished ones included, so a slow oldest file uses up room.
    // Capacity is not tested here; the caller asks hasRoomForFile first.
    ++FilesPending;
    {
        const std::lock_guard<std::mutex> lock(Mutex);
        Queue.push_back(std::move(job));
    }
    WorkReady.notify_one();
}

void FilesInFlight::notice(std::string text)
{
    auto job = std::make_shared<Job>();
    job->Result.IsNotice = true;
    job->Result.Notice = std::move(text);
    job->Done = true;
    Entries.push_back(std::move(job));
}

// There must be an entry, since front() on an empty deque is undefined. The result can be moved
// out after the lock is gone because the worker does not touch the job once Done is set.
FilesInFlight::Entry FilesInFlight::takeOldest()
{
    const std::shared_ptr<Job> job = std::move(Entries.front());
    Entries.pop_front();
    if (!job->Result.IsNotice)
    {
        --FilesPending;
        std::unique_lock<std::mutex> lock(Mutex);
        JobDone.wait(lock, [&job] { return job->Done; });
    }
    return std::move(job->Result);
}

void FilesInFlight::abandon()
{
    {
        const std::lock_guard<std::mutex> lock(Mutex);
        // Set under the lock, so that a worker which has just found its condition false cannot
        // miss the notification and sleep on.
        Abandoned = true;
        Queue.clear();
    }
    // A job whose attempt is running stays alive through the worker's own shared_ptr.
    Entries.clear();
    FilesPending = 0;
    WorkReady.notify_all();
    Abandoning.notify_all();
}

void FilesInFlight::work()
{
    for (;;)
    {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(Mutex);
            WorkReady.wait(lock, [this] { return Abandoned || !Queue.empty(); });
            if (Abandoned)
                return;
            job = std::move(Queue.front());
            Queue.pop_front();
        }
        attempt(*job);
        {
            const std::lock_guard<std::mutex> lock(Mutex);
            job->Done = true;
        }
        JobDone.notify_all();
    }
}

// Makes attempts until one ends normally with a final reply or Retry::ATTEMPTS are made; each
// stays in the list, failed ones too. An exception goes into Error beside the attempts made so
// far, since one leaving the thread would terminate the process.
void FilesInFlight::attempt(Job& job)
{
    std::vector<Attempt>& attempts = job.Result.Attempts;
    try
    {
        for (int made = 0; made < Retry::ATTEMPTS; ++made)
        {
            if (made > 0 && !pauseBeforeAttempt())
                return;
            Exchange exchange(Address, Timeout);
            attempts.emplace_back();
            Attempt& current = attempts.back();
            const bool ended = exchange.run(
                job.Request,
                [&current](std::string& chunk) { current.Chunks.push_back(std::move(chunk)); },
                current.Failure);
            if (ended && Retry::isFinal(head(current.Chunks)))
                return;
        }
    }
    catch (...)
    {
        job.Result.Error = std::current_exception();
    }
}

bool FilesInFlight::pauseBeforeAttempt()
{
    std::unique_lock<std::mutex> lock(Mutex);
    // wait_for returns the condition's value: true when abandoned, false when the pause ran its
    // full length, hence the negation.
    return !Abandoning.wait_for(lock, std::chrono::milliseconds(Retry::PAUSE_MS),
                                [this] { return Abandoned; });
}
