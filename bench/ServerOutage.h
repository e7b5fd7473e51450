#ifndef BENCH_SERVEROUTAGE_INCLUDED
#define BENCH_SERVEROUTAGE_INCLUDED

#include "support/StandInProcess.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <string>
#include <thread>

namespace bench
{

/// Kills a stand-in (SIGKILL, as a crash) once a client's echo holds a number of lines, and
/// starts it again on the same address a pause later, on a thread of its own that keeps the
/// restarted server until finish().
class ServerOutage
{
public:
    /// A pause that never ends: the server stays dead.
    static constexpr double forGood = -1;

    /// Watches echoFile, which must not exist yet: the client creates it. pauseSeconds
    /// forGood: not started again.
    ServerOutage(support::StandInProcess& server, const std::string& echoFile, std::size_t lines,
                 double pauseSeconds);
    ServerOutage(const ServerOutage&) = delete;
    ServerOutage& operator=(const ServerOutage&) = delete;
    ~ServerOutage();

    /// Once the client has ended: stops watching, waits for a restart under way and stops the
    /// restarted server (its figures are then known); throws what went wrong on the thread, or
    /// when the client ended before the kill.
    void finish();
    /// When the server was killed and when it listened again, on the clock of strace's
    /// timestamps.
    std::chrono::system_clock::time_point killedAt() const { return Killed; }
    std::chrono::system_clock::time_point restartedAt() const { return Restarted; }

private:
    void watch();
    /// Whether the echo has reached the lines, reading on from where the last call stopped.
    bool reached();

    support::StandInProcess& Server;
    const std::string Echo;
    const std::size_t Lines;
    const double Pause;
    std::size_t Seen = 0;
    std::size_t Offset = 0;
    std::atomic<bool> Stop{false};
    std::chrono::system_clock::time_point Killed;
    std::chrono::system_clock::time_point Restarted;
    std::exception_ptr Failure;
    std::thread Watcher;
};

} // namespace bench

#endif
