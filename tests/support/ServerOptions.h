#ifndef SUPPORT_SERVEROPTIONS_INCLUDED
#define SUPPORT_SERVEROPTIONS_INCLUDED

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace support
{

/// How a StandInServer runs beside its script.
struct ServerOptions
{
    /// Answer "OK" to every scan request without reading the file (script rules still apply).
    bool fast = false;
    /// The scan time: every scan or scanboot request waits this long after it is read, before
    /// whatever answers it, on the thread serving it.
    std::chrono::milliseconds delay{0};
    /// Threads that accept and serve connections, one waiting on the socket at a time; slow
    /// actions get threads of their own.
    std::size_t workers = 4;
    /// Keep every request for requests() and waitForRequests(); a long-running server
    /// that never asks (the program) would otherwise grow with every request.
    bool keepRequests = true;
    /// Called with every request, in arrival order, before it is answered.
    std::function<void(const std::string&)> onRequest;
};

} // namespace support

#endif
