#include "scanclient/ConnectGate.h"

namespace ScanEngine
{

ConnectGate::ConnectGate(std::size_t files, ORVEX::HostLookup* lookup, Clock::time_point now)
    : Most(files + SPARE), Lookup(lookup), WindowStart(now),
      LastSuccess(now.time_since_epoch().count())
{
}

bool ConnectGate::mayConnect(Clock::time_point now)
{
    // Every connect counts, so that those made before a listener was first found full leave
    // the fewer for the rest of that second.
    const bool limited = anyBusy();
    const std::lock_guard<std::mutex> lock(Mutex);
    roll(now);
    if (limited && InWindow >= Most)
        return false;
    ++InWindow;
    return true;
}

ConnectGate::Clock::time_point ConnectGate::nextWindow() const
{
    const std::lock_guard<std::mutex> lock(Mutex);
    return WindowStart + WINDOW;
}

void ConnectGate::roll(Clock::time_point now)
{
    if (now - WindowStart < WINDOW)
        return;
    WindowStart += (now - WindowStart) / WINDOW * WINDOW;
    InWindow = 0;
}

} // namespace ScanEngine
