#ifndef BENCH_FLEETSERIES_INCLUDED
#define BENCH_FLEETSERIES_INCLUDED

#include "Harness.h"
#include "Settings.h"
#include "Verdicts.h"

#include "support/Balancer.h"
#include "support/StandInProcess.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace bench
{

/// lumclient -q through haproxy to 1, 2 and 4 stand-ins with a scan time of 2 ms on 8 workers
/// each, LUMCLIENT_JOBS = 16 a server, against the sum of the servers' measured capacities
/// (and one server with maxconn at its workers, for reference); and what the balancer costs a
/// connection, against one fast stand-in alone; and three servers, one killed for good in
/// mid-scan, at 2 and 4 times their threads in flight: no file may fail. Tree sizes are the
/// jobs series' (--jobs-sizes).
class FleetSeries
{
public:
    /// How many servers, and the balancer's maxconn for each.
    struct Fleet
    {
        int servers = 1;
        int maxconn = 1;
    };

    FleetSeries(const Settings& settings, const std::string& work, Verdicts& verdicts);
    void run();

private:
    /// Where the processes run: each server and the balancer on CPUs of their own, the
    /// client on others. All empty: wherever the scheduler puts them.
    struct Placement
    {
        std::vector<int> client;
        std::vector<int> servers;
        std::vector<int> balancer;
    };

    /// One run of a fleet, with the capacities its servers showed in the same round.
    struct Run
    {
        Sample sample;
        double capacity = 0;             // requests per second, the servers' sum
        double balancerCpu = 0;          // seconds
        std::size_t peakConnections = 0; // the most any server had
    };

    /// A fleet run with one server killed: the client's times and its files that failed.
    struct KillRun
    {
        Sample sample;
        std::size_t failed = 0;
        std::string problem; // empty when every file was echoed once with OK
    };

    void fleetGroup(std::size_t files, const std::string& tree);
    Run fleetRun(std::size_t files, const std::string& tree, const Fleet& fleet);
    void printFleet(std::size_t files, const Fleet& fleet, const std::vector<Run>& runs);
    /// Three servers, the second killed with SIGKILL once a third of the files are reported.
    void killGroup(std::size_t files, const std::string& tree);
    KillRun killRun(std::size_t files, const std::string& tree, int jobs);
    void printKill(std::size_t files, int jobs, const std::vector<KillRun>& runs);
    /// One fast stand-in alone and behind the balancer, LUMCLIENT_JOBS = 16.
    void costGroup(std::size_t files, const std::string& tree);
    /// lumclient -q, or with echo its echo (lumclient -s) to that file.
    Sample client(const std::string& tree, const std::string& config, int jobs,
                  const std::string& echo = std::string()) const;
    /// Stand-ins of the series, one a CPU; their addresses added to addresses.
    std::vector<std::unique_ptr<support::StandInProcess>>
    startFleet(int servers, std::vector<std::string>& addresses) const;
    /// haproxy in front of servers, maxconn apiece, on the balancer's CPUs; Work/balancer.ini
    /// points lumclient at it.
    std::unique_ptr<support::Balancer> balance(const std::vector<std::string>& servers,
                                               int maxconn) const;
    int cpuOfServer(int server) const;

    const Settings& Options;
    const std::string Work;
    Verdicts& Judge;
    Placement Where;
    std::string CapacityTree;
    std::size_t LoopFiles = 0; // the tree of each capacity loop
};

} // namespace bench

#endif
