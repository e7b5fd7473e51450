#ifndef SUPPORT_STANDINPROCESS_INCLUDED
#define SUPPORT_STANDINPROCESS_INCLUDED

#include "support/ChildProcess.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace support
{

/// The stand-in server program as a child process, listening once the constructor returns;
/// stopped on destruction, or with SIGTERM when the thread that started it ends. Its files lie
/// in a folder of the caller's, named after it: NAME.sock, NAME.ready, NAME.stats, NAME.rec
/// and NAME.ini.
class StandInProcess
{
public:
    static constexpr int AnyCpu = -1;
    /// Whether it keeps every request for requests(), at the cost of a write for each.
    enum class Record
    {
        No,
        Yes
    };

    /// Listens in dir on the Unix socket NAME.sock or, with transport "tcp", on 127.0.0.1 and
    /// a free port ("tcp6": ::1); arguments go to the program before the address. cpu: the one CPU
    /// it runs on. Throws std::runtime_error when it does not start.
    StandInProcess(const std::string& dir, const std::string& name, const std::string& transport,
                   const std::vector<std::string>& arguments, int cpu = AnyCpu,
                   Record record = Record::No);
    StandInProcess(const StandInProcess&) = delete;
    StandInProcess& operator=(const StandInProcess&) = delete;
    ~StandInProcess();

    /// The path of the program.
    static std::string program();

    const std::string& address() const { return Address; }
    /// A configuration file that points lumclient at this server.
    const std::string& config() const { return Config; }
    /// Every request received so far when recorded, exact bytes, in arrival order; a restart
    /// keeps them.
    std::vector<std::string> requests() const;

    /// Ends the server with SIGKILL, the way a crash would: its socket file stays behind.
    void kill();
    /// Starts it again with the same arguments (stopping it first if it runs) on the same
    /// address, a TCP port included.
    void start();
    /// Ends the server with SIGTERM and waits for it (with a generous bound); idempotent.
    void stop();

    /// CPU seconds the server used, known once it has stopped.
    double cpu() const;
    /// The most connections it had open at once, known once it has stopped.
    std::size_t peakConnections() const { return Peak; }
    /// The requests it received, known once it has stopped.
    std::size_t requestsReceived() const { return Received; }
    /// The exchanges it faulted on purpose (--faults), known once it has stopped.
    std::size_t faults() const { return Faults; }

private:
    std::vector<std::string> Argv;
    int Cpu;
    std::string Ready;
    std::string Stats;
    std::string Recorded; // empty: not recorded
    std::string Config;
    std::string Address;
    std::unique_ptr<ChildProcess> Server;
    bool Running = false;
    std::size_t Peak = 0;
    std::size_t Received = 0;
    std::size_t Faults = 0;
};

} // namespace support

#endif
