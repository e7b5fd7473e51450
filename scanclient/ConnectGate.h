#ifndef SCANCLIENT_CONNECTGATE_INCLUDED
#define SCANCLIENT_CONNECTGATE_INCLUDED

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>

namespace ORVEX
{
class HostLookup;
}

namespace ScanEngine
{

/// What the exchanges of files in flight share about their connects, so that a listener whose
/// backlog is full meets a few connects a second, not a storm: while an exchange waits to ask
/// it again, connects are let through up to n + 20 a second; each exchange that ends lets the
/// waiting ones try again; and the server counts as away once no connect has succeeded for a
/// second.
class ConnectGate
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr Clock::duration WINDOW = std::chrono::seconds(1);
    /// Connects asked again in a second beyond one for each file in flight.
    static constexpr std::size_t SPARE = 20;

    /// lookup: where a host's addresses come from, null for the resolver.
    explicit ConnectGate(std::size_t files, ORVEX::HostLookup* lookup = nullptr,
                         Clock::time_point now = Clock::now());
    ConnectGate(const ConnectGate&) = delete;
    ConnectGate& operator=(const ConnectGate&) = delete;

    /// Whether a connect may be made now, counted if so: always, unless a listener was found
    /// full; then within the connects of the second.
    bool mayConnect(Clock::time_point now);
    /// When the next second of connects begins.
    Clock::time_point nextWindow() const;
    /// A connect succeeded: no lock, as every connect of a fast scan says so.
    void connected(Clock::time_point now)
    {
        LastSuccess.store(now.time_since_epoch().count(), std::memory_order_relaxed);
    }
    /// No connect has succeeded for a whole second.
    bool away(Clock::time_point now) const
    {
        const Clock::time_point last(Clock::duration(LastSuccess.load(std::memory_order_relaxed)));
        return now - last >= WINDOW;
    }

    /// An exchange ended: the listener may have room again.
    void ended() { Ends.fetch_add(1, std::memory_order_relaxed); }
    unsigned long ends() const { return Ends.load(std::memory_order_relaxed); }
    /// Exchanges that wait to ask a full listener again.
    void busy(int change) { Busy.fetch_add(change, std::memory_order_relaxed); }
    bool anyBusy() const { return Busy.load(std::memory_order_relaxed) > 0; }
    ORVEX::HostLookup* lookup() const { return Lookup; }

private:
    /// Moves the window on to the second now falls in; the lock held.
    void roll(Clock::time_point now);

    const std::size_t Most;
    ORVEX::HostLookup* const Lookup;
    mutable std::mutex Mutex;
    Clock::time_point WindowStart;
    std::size_t InWindow = 0;
    std::atomic<Clock::rep> LastSuccess;
    std::atomic<unsigned long> Ends{0};
    std::atomic<int> Busy{0};
};

} // namespace ScanEngine

#endif
