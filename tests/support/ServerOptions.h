#ifndef SUPPORT_SERVEROPTIONS_INCLUDED
#define SUPPORT_SERVEROPTIONS_INCLUDED

#include "support/Fault.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace support
{

/// How a StandInServer runs beside its script.
struct ServerOptions
{
    /// Answer "OK" to every scan request without reading the file (script rules still apply).
    bool fast = false;
    /// With fast: every worker serves many connections at once on an epoll loop of its own,
    /// one read, one write and a close each, for a server that is not the limit of a fast
    /// client. Takes no script, scan time or faults (the constructor throws otherwise); peak
    /// connections may then pass the workers.
    bool quick = false;
    /// The scan time: every scan or scanboot request waits this long after it is read, before
    /// whatever answers it, on the thread serving it.
    std::chrono::milliseconds delay{0};
    /// Threads that accept and serve connections, one waiting on the socket at a time; slow
    /// actions get threads of their own.
    std::size_t workers = 4;
    /// Keep every request and fault for requests(), faults() and waitForRequests(); a
    /// long-running server that never asks (the program) would otherwise grow with every one.
    bool keepRequests = true;
    /// Called with every request, in arrival order, before it is answered.
    std::function<void(const std::string&)> onRequest;

    /// The share of "scan:" requests (trigger or not) that no script rule answers which fail
    /// on purpose, from 0 to 1; scanboot and other requests never do.
    double faultShare = 0;
    /// Seeds the generator that picks the faulted requests and their kinds: the same seed and
    /// the same requests in the same order give the same faults.
    std::uint32_t faultSeed = 1;
    /// Paths (what follows "scan:", trigger stripped) whose every request fails, script rule
    /// or not.
    std::set<std::string> faultPaths;
    /// Called with every fault, in arrival order, after onRequest and before the fault is
    /// carried out, on the serving thread under the same lock as onRequest.
    std::function<void(const Fault&)> onFault;
};

} // namespace support

#endif
