#ifndef BENCH_FLEETSERIES_INCLUDED
#define BENCH_FLEETSERIES_INCLUDED

#include "Harness.h"
#include "Settings.h"
#include "Verdicts.h"

#include "support/Balancer.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace bench
{

/// lumclient -q through haproxy to 1, 2 and 4 stand-ins with a scan time of 2 ms on 8 workers
/// each, LUMCLIENT_JOBS = 16 a server, against the sum of the servers' measured capacities
/// (and one server with maxconn at its workers, for reference); and what the balancer costs a
/// connection, against one fast stand-in alone. Tree sizes are the jobs series' (--jobs-sizes).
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

    void fleetGroup(std::size_t files, const std::string& tree);
    Run fleetRun(std::size_t files, const std::string& tree, const Fleet& fleet);
    void printFleet(std::size_t files, const Fleet& fleet, const std::vector<Run>& runs);
    /// One fast stand-in alone and behind the balancer, LUMCLIENT_JOBS = 16.
    void costGroup(std::size_t files, const std::string& tree);
    Sample client(const std::string& tree, const std::string& config, int jobs) const;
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
