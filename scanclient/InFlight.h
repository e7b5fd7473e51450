#ifndef SCANCLIENT_INFLIGHT_INCLUDED
#define SCANCLIENT_INFLIGHT_INCLUDED

#include "scanclient/Dispatch.h"
#include "scanclient/ExchangePool.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>

namespace ScanEngine
{

class Reporter;

/// Files in flight: up to n exchanges under way while the walk goes on, each file reported
/// through the engine once it and every file before it are answered. A file that waits for
/// its retry's pause, or for a slow answer, holds only itself: finished files after it wait
/// to be reported, up to a bound. A server found away holds them all until it is back.
class InFlight : public Dispatch
{
public:
    /// What files started and not yet reported may hold, whatever n.
    struct Limits
    {
        /// Enough for a file asked twice again (two pauses) while a server that answers at
        /// once keeps the others going.
        std::size_t Files = 65536;
        /// Bytes of their replies, those still arriving included: at the bound no file is
        /// started and no exchange reads but the oldest file's.
        std::size_t Bytes = std::size_t{64} << 20;
    };
    /// Notices waiting behind files, beyond the files themselves.
    static constexpr std::size_t NOTICE_ROOM = 1024;
    static constexpr std::size_t BATCH_SHARE = 8;

    /// A host's addresses come from lookup when given, looked up here, on the walk's thread,
    /// if not yet.
    InFlight(Reporter& reporter, const std::string& address, const ExchangeBounds& bounds,
             unsigned int n, std::chrono::milliseconds pause, ORVEX::HostLookup* lookup = nullptr);
    InFlight(Reporter& reporter, const std::string& address, const ExchangeBounds& bounds,
             unsigned int n, std::chrono::milliseconds pause, Limits limits,
             ORVEX::HostLookup* lookup = nullptr);

    void file(std::string path, unsigned int levels, FileIdentity identity) override;
    void notice(Notice notice) override;
    void settle() override;
    void reportUntil(const std::function<bool()>& arrived) override;
    void wake() override;

    /// The most bytes of replies held at once so far.
    std::size_t mostHeldBytes() const { return Pool.mostHeldBytes(); }

private:
    /// A file, or a notice (no job) that waits for the files before it.
    struct Entry
    {
        std::shared_ptr<FileJob> Job;
        Notice Told;
    };

    bool hasRoomForFile() const;
    bool hasRoomFor(std::size_t files) const;
    /// Files started at once when the walk waited for room: an eighth of n, at least one.
    std::size_t batch() const;
    /// The oldest entry's job; null for a notice or none.
    const FileJob* oldestJob() const;
    /// True when the oldest entry can be reported now.
    bool oldestReady() const;
    /// Reports the oldest entries for as long as they are ready.
    void reportReady();
    /// Waits for the oldest entry and reports it.
    void reportOldest();
    void reportFront();
    /// Tells the pool which file is reported next.
    void markFront();
    /// Ends every exchange at once and drops every entry.
    void abandon();

    Reporter& Reporting;
    const std::size_t Most;
    const Limits Bounds;
    ExchangePool Pool;
    std::deque<Entry> Entries;
    std::size_t Notices = 0;
};

} // namespace ScanEngine

#endif
