#ifndef SCANCLIENT_INFLIGHT_INCLUDED
#define SCANCLIENT_INFLIGHT_INCLUDED

#include "scanclient/Dispatch.h"
#include "scanclient/ExchangePool.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>

class Reporter;

/// Files in flight: up to n exchanges under way while the walk goes on, each file reported
/// through the engine once it and every file before it are answered. A file that waits for
/// its retry's pause, or for a slow answer, holds only itself: finished files after it wait
/// to be reported, up to a bound.
class InFlight : public Dispatch
{
public:
    /// At most this many files started and not yet reported, whatever n...
    static constexpr std::size_t MAX_HELD_FILES = 32768;
    /// ...and at most this many bytes of their replies (the oldest is always let in).
    static constexpr std::size_t MAX_HELD_BYTES = std::size_t{64} << 20;
    /// Notices waiting behind files, beyond the files themselves.
    static constexpr std::size_t NOTICE_ROOM = 1024;
    /// How long a walk that ends by a failure still waits for answers under way.
    static constexpr std::chrono::milliseconds FAILURE_GRACE{50};

    InFlight(Reporter& reporter, const std::string& address, const Poco::Timespan& timeout,
             unsigned int n);

    void file(std::string path, unsigned int levels) override;
    void notice(std::string text) override;
    void settle() override;
    void fail() override;

private:
    /// A file, or a notice (no job) that waits for the files before it.
    struct Entry
    {
        std::shared_ptr<FileJob> Job;
        std::string Notice;
    };

    bool hasRoomForFile() const;
    /// True when the oldest entry can be reported now.
    bool oldestReady() const;
    /// Reports the oldest entries for as long as they are ready.
    void reportReady();
    /// Waits for the oldest entry and reports it.
    void reportOldest();
    void reportFront();
    /// Ends every exchange at once and drops every entry.
    void abandon();

    Reporter& Engine;
    const std::size_t Files;
    ExchangePool Pool;
    std::deque<Entry> Entries;
    std::size_t Notices = 0;
};

#endif
