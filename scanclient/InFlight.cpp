/*
 * Keeps files and notices in one queue in walk order, lets the pool make the files' attempts
 * meanwhile, and reports strictly from the front. file() and notice() first report what is ready
 * there, then wait if a limit is reached; settle() and reportUntil() drain the queue. A report
 * that throws stops the pool and empties the queue. Entries.size() less Notices is the number of
 * files held, so the two must change together.
 */
#include "scanclient/InFlight.h"

#include "scanclient/Reporter.h"

#include <algorithm>

namespace ScanEngine
{

InFlight::InFlight(Reporter& reporter, const std::string& address, const ExchangeBounds& bounds,
                   unsigned int n, std::chrono::milliseconds pause, ORVEX::HostLookup* lookup)
    : InFlight(reporter, address, bounds, n, pause, Limits(), lookup)
{
}

InFlight::InFlight(Reporter& reporter, const std::string& address, const ExchangeBounds& bounds,
                   unsigned int n, std::chrono::milliseconds pause, Limits limits,
                   ORVEX::HostLookup* lookup)
    : Reporting(reporter), Most(n), Bounds(limits),
      Pool(address, bounds, n, pause, limits.Bytes, lookup)
{
}

void InFlight::file(std::string path, unsigned int levels, FileIdentity identity)
{
    reportReady();
    while (!hasRoomForFile())
    {
        // Woken for a few files at once rather than for each.
        Pool.waitUntil(oldestJob(), Most - batch(),
                       [this] { return oldestReady() || hasRoomFor(batch()); });
        reportReady();
    }
    // Built before path is moved into the job.
    std::string request = Reporting.request(path);
    auto job = std::make_shared<FileJob>(std::move(path), std::move(request), levels, identity);
    Entries.push_back({job, {}});
    // A file queued behind others becomes the pool's front later, through markFront().
    if (Entries.size() - Notices == 1)
        Pool.setFront(job);
    Pool.start(std::move(job));
}

void InFlight::notice(Notice notice)
{
    reportReady();
    if (Entries.empty())
    {
        Reporting.notice(notice);
        return;
    }
    while (Notices >= NOTICE_ROOM)
        reportOldest();
    Entries.push_back({nullptr, std::move(notice)});
    ++Notices;
}

void InFlight::settle()
{
    while (!Entries.empty())
        reportOldest();
}

void InFlight::reportUntil(const std::function<bool()>& arrived)
{
    for (;;)
    {
        reportReady();
        if (Entries.empty() || arrived())
            return;
        Pool.waitUntil(oldestJob(), 0, [&] { return oldestReady() || arrived(); });
    }
}

void InFlight::wake()
{
    Pool.wake();
}

bool InFlight::hasRoomForFile() const
{
    return hasRoomFor(1);
}

bool InFlight::hasRoomFor(std::size_t files) const
{
    const std::size_t held = Entries.size() - Notices;
    // With no file held the byte limit is waived, since no report could then free any bytes. With
    // Most 8 and 6 under way there is room for 2 files, not 3.
    return !Pool.away() && Pool.underWay() + files <= Most && held < Bounds.Files &&
           (held == 0 || Pool.heldBytes() < Bounds.Bytes);
}

std::size_t InFlight::batch() const
{
    // A Most below the share divides to 0, and room for 0 files can be found even with Most under
    // way, so file() would loop without waiting.
    return std::max<std::size_t>(1, Most / BATCH_SHARE);
}

const FileJob* InFlight::oldestJob() const
{
    return Entries.empty() ? nullptr : Entries.front().Job.get();
}

bool InFlight::oldestReady() const
{
    if (Entries.empty())
        return false;
    const Entry& oldest = Entries.front();
    return !oldest.Job || oldest.Job->Ready.load(std::memory_order_acquire);
}

void InFlight::reportReady()
{
    while (oldestReady())
        reportFront();
}

void InFlight::reportOldest()
{
    Pool.waitUntil(oldestJob(), 0, [this] { return oldestReady(); });
    reportFront();
}

void InFlight::reportFront()
{
    // Taken out before it is reported: oldest keeps the job alive when abandon() clears the queue.
    const Entry oldest = std::move(Entries.front());
    Entries.pop_front();
    try
    {
        if (!oldest.Job)
        {
            --Notices;
            Reporting.notice(oldest.Told);
            return;
        }
        Reporting.report(*oldest.Job, Pool);
    }
    catch (...)
    {
        // The walk ends here: nothing after this file is reported, so nothing is awaited.
        abandon();
        throw;
    }
    // Only after the report, which is still given the job and the pool.
    Pool.release(*oldest.Job);
    markFront();
}

void InFlight::markFront()
{
    // Notices may stand ahead of the next file.
    const auto file = std::find_if(Entries.begin(), Entries.end(),
                                   [](const Entry& entry) { return entry.Job != nullptr; });
    Pool.setFront(file == Entries.end() ? nullptr : file->Job);
}

void InFlight::abandon()
{
    Pool.stop();
    Entries.clear();
    // Left as it was, it would make the unsigned difference in hasRoomFor() wrap.
    Notices = 0;
}

} // namespace ScanEngine
