#ifndef BENCH_STANDINPROCESS_INCLUDED
#define BENCH_STANDINPROCESS_INCLUDED

#include "Harness.h"

#include <cstddef>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace bench
{

/// The stand-in server as a process of its own on the server's CPU, listening once the
/// constructor returns; stopped by stop() or on destruction.
class StandInProcess
{
public:
    /// Listens in dir (a Unix socket named after name, no blanks) or on a free loopback port;
    /// options go to the program before the address. Writes dir/name.ini for lumclient. Runs
    /// on cpu (none: < 0).
    StandInProcess(const std::string& dir, const std::string& name, const std::string& transport,
                   const std::vector<std::string>& options, int cpu = serverCpu());
    StandInProcess(const StandInProcess&) = delete;
    StandInProcess& operator=(const StandInProcess&) = delete;
    ~StandInProcess();

    const std::string& address() const { return Address; }
    /// The configuration file that points lumclient at this server.
    const std::string& config() const { return Config; }
    /// Stops the server; idempotent.
    void stop();
    /// CPU seconds the server used, known once it has stopped.
    double cpu() const;
    /// The most connections it had open at once, known once it has stopped.
    std::size_t peakConnections() const { return Peak; }
    /// The requests it received, known once it has stopped.
    std::size_t requests() const { return Requests; }

private:
    pid_t Pid = -1;
    std::string Address;
    std::string Config;
    std::string Stats;
    rusage Usage{};
    std::size_t Peak = 0;
    std::size_t Requests = 0;
};

} // namespace bench

#endif
