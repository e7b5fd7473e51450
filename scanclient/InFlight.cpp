#include "scanclient/InFlight.h"

#include "scanclient/Reporter.h"

InFlight::InFlight(Reporter& reporter, const std::string& address, const Poco::Timespan& timeout,
                   unsigned int n)
    : Engine(reporter), Files(n), Pool(address, timeout, n)
{
}

void InFlight::file(std::string path, unsigned int levels)
{
    reportReady();
    while (!hasRoomForFile())
    {
        Pool.waitUntil([this] { return oldestReady() || hasRoomForFile(); });
        reportReady();
    }
    auto job = std::make_shared<FileJob>();
    job->File.Request = Engine.request(path);
    job->File.Path = std::move(path);
    job->File.Levels = levels;
    Entries.push_back({job, {}});
    Pool.start(std::move(job));
}

void InFlight::notice(std::string text)
{
    reportReady();
    if (Entries.empty())
    {
        Engine.notice(text);
        return;
    }
    while (Notices >= NOTICE_ROOM)
        reportOldest();
    Entries.push_back({nullptr, std::move(text)});
    ++Notices;
}

void InFlight::settle()
{
    while (!Entries.empty())
        reportOldest();
}

void InFlight::fail()
{
    const auto deadline = ExchangePool::Clock::now() + FAILURE_GRACE;
    while (!Entries.empty() && Pool.waitUntil([this] { return oldestReady(); }, deadline))
        reportFront();
    abandon();
}

bool InFlight::hasRoomForFile() const
{
    const std::size_t held = Entries.size() - Notices;
    return Pool.underWay() < Files && held < MAX_HELD_FILES &&
           (held == 0 || Pool.heldBytes() < MAX_HELD_BYTES);
}

bool InFlight::oldestReady() const
{
    if (Entries.empty())
        return false;
    const Entry& oldest = Entries.front();
    return !oldest.Job || oldest.Job->Done.load(std::memory_order_acquire);
}

void InFlight::reportReady()
{
    while (oldestReady())
        reportFront();
}

void InFlight::reportOldest()
{
    Pool.waitUntil([this] { return oldestReady(); });
    reportFront();
}

void InFlight::reportFront()
{
    const Entry oldest = std::move(Entries.front());
    Entries.pop_front();
    if (!oldest.Job)
    {
        --Notices;
        Engine.notice(oldest.Notice);
        return;
    }
    Pool.release(oldest.Job->Bytes);
    try
    {
        Engine.report(oldest.Job->File);
    }
    catch (...)
    {
        // The walk ends here: nothing after this file is reported, so nothing is awaited.
        abandon();
        throw;
    }
}

void InFlight::abandon()
{
    Pool.stop();
    Entries.clear();
    Notices = 0;
}
