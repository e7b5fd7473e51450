#include "FleetSeries.h"

#include "EchoReport.h"
#include "ServerOutage.h"

#include "support/Balancer.h"
#include "support/FileText.h"
#include "support/StandInProcess.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace bench
{

namespace
{

// A worker that spends 2 ms on a scan answers at most 500 a second, so a server of 8 workers at
// most 4000.
constexpr int scanTimeMs = 2;
constexpr int workers = 8;
// Twice the workers of all the servers together, as for one server in the jobs series.
constexpr int jobsPerServer = 2 * workers;
// The capacity of each server alone, measured as the jobs series measures it.
constexpr int capacityClients = 16;
constexpr std::size_t capacityFiles = 500;
// doc/haproxy.cfg's limit, twice each server's workers; and, for reference, one server at
// its worker count, the limit the example advises against.
const std::vector<FleetSeries::Fleet> fleets = {
    {1, workers}, {1, 2 * workers}, {2, 2 * workers}, {4, 2 * workers}};
// Reserves one CPU for each server of the largest fleet; raise it together with the largest entry
// of fleets, or servers will share CPUs.
constexpr int mostServers = 4;
// One of three servers killed in mid-scan, at 2 and 4 times the fleet's threads in flight: the
// guide's sizing and twice that, every server at its maxconn.
constexpr int killServers = 3;
// With 3 servers of 8 workers this is 48 and 96. At a maxconn of 16 the three servers hold 48
// connections together, so 48 fills them and 96 leaves as many again waiting.
const std::vector<int> killJobs = {2 * killServers * workers, 4 * killServers* workers};
// The balancer's own cost: a server that never waits, and a limit that queues nothing.
const std::vector<std::string> fastOptions = {"--fast", "--workers", std::to_string(workers)};
constexpr int costJobs = 16;
// CPUs of their own for the client (its exchanges run on threads) and the balancer.
constexpr std::size_t clientCpus = 4;
constexpr std::size_t balancerCpus = 4;

const std::vector<std::string> delayedOptions = {"--fast", "--workers", std::to_string(workers),
                                                 "--delay", std::to_string(scanTimeMs)};

/// run(case) for every case, round by round: interleaved and in rotating order, as in the
/// other series.
void inRotation(int rounds, std::size_t cases, const std::function<void(std::size_t)>& run)
{
    // With three cases, round 0 runs 0 1 2 and round 1 runs 1 2 0. Each case runs exactly once a
    // round, so no case keeps the same place and slow drift of the machine is spread over them.
    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < cases; ++i)
            run((i + static_cast<std::size_t>(round)) % cases);
}

double perFile(double seconds, std::size_t files)
{
    // Microseconds per file: 0.5 s over 10000 files is 50.
    return seconds / static_cast<double>(files) * 1e6;
}

} // namespace

FleetSeries::FleetSeries(const Settings& settings, const std::string& work, Verdicts& verdicts)
    : Options(settings), Work(work), Judge(verdicts)
{
    const std::vector<int> cpus = allowedCpus();
    // 4 for the client, 4 for the servers and 4 for the balancer: 12 CPUs. With fewer, nothing is
    // pinned, and the empty Where.servers is what run() and cpuOfServer() recognise that by.
    const std::size_t needed = clientCpus + static_cast<std::size_t>(mostServers) + balancerCpus;
    // The client's CPU of the other series first, the servers' CPU next, as they chose them.
    if (clientCpu() >= 0 && cpus.size() >= needed)
    {
        // The first CPU is left out here because it goes to the client. With CPUs 0 to 11 the
        // servers get 1 to 4, the balancer 5 to 8 and the client 0 and 9 to 11.
        auto next = cpus.begin() + 1;
        Where.servers.assign(next, next + mostServers);
        next += mostServers;
        Where.balancer.assign(next, next + balancerCpus);
        next += balancerCpus;
        Where.client = {cpus.front()};
        Where.client.insert(Where.client.end(), next, next + (clientCpus - 1));
    }
    else
        Where.client = cpus; // the other series' pinning undone
}

void FleetSeries::run()
{
    std::cout << "\nSeveral servers: lumclient -q through haproxy (doc/haproxy.cfg) to stand-ins "
                 "with a scan time of "
              << scanTimeMs << " ms on " << workers
              << " workers each, LUMCLIENT_JOBS = " << jobsPerServer
              << " a server, a fresh fleet every run; against the sum of the servers' capacities "
                 "of the same round ("
              << capacityClients << " minimal loops at once against each server alone)\n";
    // Without haproxy no group can run, so the series records a missed target, 0 where at least 1
    // is asked, and ends before any tree is made.
    if (support::Balancer::program().empty())
    {
        Judge.atLeast("several servers: haproxy found", 0, 1,
                      "; neither on PATH nor in /usr/sbin: install Debian's package haproxy");
        return;
    }
    if (Where.servers.empty())
        std::cout << "nothing pinned in this series (pinning off, or fewer CPUs than one a "
                     "server, two for the balancer and three for the client)\n";
    else
        std::cout << "client on CPUs " << cpuList(Where.client) << ", servers on "
                  << cpuList(Where.servers) << ", haproxy on " << cpuList(Where.balancer) << "\n";
    // The capacity loops never get more files than the smallest job tree when jobSizes is in
    // ascending order. Both LoopFiles and CapacityTree must be set before fleetGroup, whose runs
    // use them.
    LoopFiles = std::min(capacityFiles, Options.jobSizes.front());
    CapacityTree = Work + "/capacity-fleet";
    makeTree(CapacityTree, LoopFiles);
    for (std::size_t files : Options.jobSizes)
    {
        // One tree serves all three groups and is removed before the next is made, so only one job
        // tree at a time takes up disk space.
        const std::string tree = Work + "/fleet" + std::to_string(files);
        makeTree(tree, files);
        fleetGroup(files, tree);
        killGroup(files, tree);
        costGroup(files, tree);
        removeTree(tree);
    }
    removeTree(CapacityTree);
}

void FleetSeries::fleetGroup(std::size_t files, const std::string& tree)
{
    // One list of runs per fleet, filled in rotating order but printed in the order of fleets.
    std::vector<std::vector<Run>> runs(fleets.size());
    inRotation(Options.runs, fleets.size(),
               [&](std::size_t which)
               { runs[which].push_back(fleetRun(files, tree, fleets[which])); });
    // Loads: CPUs busy on average over a run; a load near the CPUs given is a bottleneck.
    std::cout << "\nfiles    servers  maxconn  jobs  runs   files/s  summed capacity  of capacity  "
                 "cpu us/file  client load  peak KB  peak conn  haproxy cpu us/conn  "
                 "haproxy load\n";
    for (std::size_t i = 0; i < fleets.size(); ++i)
        printFleet(files, fleets[i], runs[i]);
}

FleetSeries::Run FleetSeries::fleetRun(std::size_t files, const std::string& tree,
                                       const Fleet& setup)
{
    const int servers = setup.servers;
    Run run;
    std::vector<std::string> addresses;
    // The same servers take the capacity loops first and the balanced run after, so both figures
    // come from the same processes in the same round.
    const auto fleet = startFleet(servers, addresses);
    // Requests that one server gets from its capacity loops: 16 loops over 500 files make 8000.
    const double loopRequests = capacityClients * static_cast<double>(LoopFiles);
    // The servers are loaded one after the other, each alone, and their rates added up: two
    // servers at 3800 files/s give a capacity of 7600.
    for (const auto& server : fleet)
        run.capacity += loopRequests / loopsAtOnce(capacityClients, server->address(), CapacityTree,
                                                   Work + "/fleet-loop");
    {
        // The inner block ends the balancer's life before the servers are stopped and their
        // counters read.
        const auto balancer = balance(addresses, setup.maxconn);
        // Only the difference counts, so the CPU time haproxy spent on starting is not charged to
        // the run.
        const double before = balancer->cpu();
        run.sample = client(tree, Work + "/balancer.ini", jobsPerServer * servers);
        run.balancerCpu = balancer->cpu() - before;
    }
    std::size_t requests = 0;
    for (const auto& server : fleet)
    {
        // Stopped first, so that no request can arrive after the counters are read.
        server->stop();
        requests += server->requestsReceived();
        run.peakConnections = std::max(run.peakConnections, server->peakConnections());
    }
    // A client that cannot reach its servers still exits 0, having retried every file.
    const double expected = servers * loopRequests + static_cast<double>(files);
    // The match must be exact, because a retried file raises the count and an unreached server
    // lowers it: 2 servers with 8000 loop requests each and 10000 files must have seen 26000.
    // Whole numbers of this size are exact in a double. A mismatch is printed, but the run is
    // still used.
    if (static_cast<double>(requests) != expected)
        std::cout << "  WRONG  " << servers << " servers: they saw " << requests
                  << " requests, not " << fixed(expected, 0) << "\n";
    return run;
}

void FleetSeries::printFleet(std::size_t files, const Fleet& fleet, const std::vector<Run>& runs)
{
    const int servers = fleet.servers;
    std::vector<Sample> samples;
    std::vector<double> capacities;
    std::vector<double> shares;
    std::vector<double> balancerCpu;
    std::vector<double> balancerLoad;
    std::size_t peak = 0;
    for (const Run& run : runs)
    {
        samples.push_back(run.sample);
        capacities.push_back(run.capacity);
        // Each run is divided by the capacity of its own round before any median is taken: 10000
        // files in 2 s against 6000 files/s is 0.833. A machine that is slower in one round slows
        // both sides.
        shares.push_back(static_cast<double>(files) / run.sample.wall / run.capacity);
        balancerCpu.push_back(perFile(run.balancerCpu, files));
        balancerLoad.push_back(run.balancerCpu / run.sample.wall);
        peak = std::max(peak, run.peakConnections);
    }
    const Sample m = median(samples);
    const Ratio share = spread(shares);
    // Files/s comes from the median run, while the capacity and the share are medians of their
    // own, so the printed share need not equal the quotient of the two columns beside it.
    std::printf("%-8zu %7d  %7d  %4d  %4zu  %8.0f  %15.0f  %11s  %11.2f  %11.2f  %7ld  %9zu  "
                "%19.2f  %12.2f\n",
                files, servers, fleet.maxconn, jobsPerServer * servers, runs.size(),
                static_cast<double>(files) / m.wall, spread(capacities).median,
                fixed(share.median, 3).c_str(), perFile(m.cpu, files), m.cpu / m.wall, m.peakKB,
                peak, spread(balancerCpu).median, spread(balancerLoad).median);
    // The text names the maxconn because two of the fleets have one server and differ only in
    // that.
    const std::string what = std::to_string(files) + " files, " + std::to_string(servers) +
                             (servers == 1 ? " server" : " servers") + ", maxconn " +
                             std::to_string(fleet.maxconn) + ": files/s / summed capacity";
    // A fleet answers a small tree in a fraction of a second, where the client's start and
    // the balancer's queue filling and draining weigh: the target is judged on the largest.
    if (servers == 1 || files != Options.jobSizes.back())
        std::cout << "  shown  " << what << ": " << fixed(share.median, 3) << " ("
                  << quartiles(share).substr(2) << ")\n";
    else
        Judge.atLeast(what, share.median, 0.90, quartiles(share));
}

void FleetSeries::killGroup(std::size_t files, const std::string& tree)
{
    std::vector<std::vector<KillRun>> runs(killJobs.size());
    inRotation(Options.runs, killJobs.size(),
               [&](std::size_t which)
               { runs[which].push_back(killRun(files, tree, killJobs[which])); });
    std::cout << "\nfiles    servers  killed  maxconn  jobs  runs   files/s  failed files, run by "
                 "run\n";
    for (std::size_t i = 0; i < killJobs.size(); ++i)
        printKill(files, killJobs[i], runs[i]);
}

FleetSeries::KillRun FleetSeries::killRun(std::size_t files, const std::string& tree, int jobs)
{
    KillRun run;
    std::vector<std::string> addresses;
    // Declared before the balancer and the outage, so the servers are destroyed last, after
    // everything that was set up on them.
    const auto fleet = startFleet(killServers, addresses);
    const auto balancer = balance(addresses, 2 * workers);
    // The path is the same for every run. The old file has to go before the outage is set up, or
    // the lines of the previous run could be taken for progress of this one.
    const std::string echo = Work + "/fleet-kill.out";
    ::unlink(echo.c_str());
    // Must be set up before client(), which returns only when the program has ended. The threshold
    // is a third of the files, 1000 of 3000, so that plenty of work is left when the server goes.
    ServerOutage outage(*fleet[1], echo, files / 3, ServerOutage::forGood);
    // Giving an echo file switches the client from -q to -s, which the report below depends on.
    run.sample = client(tree, Work + "/balancer.ini", jobs, echo);
    // The outage is brought to its end before the report is read and the servers go out of scope.
    outage.finish();
    const EchoReport report(support::readFile(echo), tree, files);
    run.failed = report.failed();
    run.problem = report.problem();
    return run;
}

void FleetSeries::printKill(std::size_t files, int jobs, const std::vector<KillRun>& runs)
{
    std::vector<Sample> samples;
    std::string perRun;
    double most = 0;
    for (const KillRun& run : runs)
    {
        samples.push_back(run.sample);
        perRun += (perRun.empty() ? "" : " ") + std::to_string(run.failed);
        // The worst run decides: with the limit of 0 below, a single failed file in one run misses
        // the target, however good the others are.
        most = std::max(most, static_cast<double>(run.failed));
        // Failed files are what is judged; a file lost or echoed twice is a wrong report.
        if (run.failed == 0 && !run.problem.empty())
            Judge.failed(std::to_string(files) + " files, one of three servers killed",
                         "a report went wrong: " + run.problem);
    }
    std::printf("%-8zu %7d  %6d  %7d  %4d  %4zu  %8.0f  %s\n", files, killServers, 1, 2 * workers,
                jobs, runs.size(), static_cast<double>(files) / median(samples).wall,
                perRun.c_str());
    // Judged on every tree and for both numbers of jobs, unlike the throughput, which is judged on
    // the largest tree only.
    Judge.atMost(std::to_string(files) + " files, one of three servers killed in mid-scan, " +
                     std::to_string(jobs) + " in flight: failed files",
                 most, 0, "; the most of any run");
}

void FleetSeries::costGroup(std::size_t files, const std::string& tree)
{
    // Small trees take a fraction of a second: more runs steady their medians.
    const int runs = files < 10000 ? 3 * Options.runs : Options.runs;
    std::vector<Sample> alone;
    std::vector<Sample> behind;
    std::vector<double> balancerCpu;
    for (int round = 0; round < runs; ++round)
        for (int i = 0; i < 2; ++i)
        {
            // A fresh server for each of the two measurements, on the first server CPU both times,
            // so neither inherits state from the other.
            support::StandInProcess server(Work, "cost", "tcp", fastOptions, cpuOfServer(0));
            // Even rounds measure the server alone first, odd rounds the one behind haproxy, so
            // neither gains from always coming second.
            if ((i + round) % 2 == 0)
            {
                alone.push_back(client(tree, server.config(), costJobs));
                continue;
            }
            // The limit equals the client's jobs, 16, so no connection has to wait in haproxy's
            // queue and only its forwarding is measured.
            const auto balancer = balance({server.address()}, costJobs);
            const double before = balancer->cpu();
            behind.push_back(client(tree, Work + "/balancer.ini", costJobs));
            balancerCpu.push_back(perFile(balancer->cpu() - before, files));
        }
    std::vector<double> added;
    // Each round adds one sample to both lists, so equal indexes belong to the same round. 1.30 s
    // behind haproxy against 1.00 s alone over 10000 files is 30 us. As 16 files are in flight at
    // once, this is added run time shared out over the files, not the delay of a single
    // connection; noise can make it negative.
    for (std::size_t i = 0; i < alone.size() && i < behind.size(); ++i)
        added.push_back(perFile(behind[i].wall - alone[i].wall, files));
    std::cout << "\nfiles    the balancer's cost: one fast stand-in, n = " << costJobs
              << "   runs   files/s  cpu us/file\n";
    auto row = [&](const char* name, const std::vector<Sample>& samples)
    {
        const Sample m = median(samples);
        std::printf("%-8zu %-41s %4zu  %8.0f  %11.2f\n", files, name, samples.size(),
                    static_cast<double>(files) / m.wall, perFile(m.cpu, files));
    };
    row("alone", alone);
    row("behind haproxy", behind);
    const Ratio wall = spread(added);
    // substr(2) drops the two leading characters of the quartiles text, which serve to append it
    // to a verdict, so that it fits between brackets.
    std::cout << "  shown  " << files
              << " files: wall us per connection added by haproxy: " << fixed(wall.median, 2)
              << " (" << quartiles(wall).substr(2)
              << "); haproxy's own cpu us per connection: " << fixed(spread(balancerCpu).median, 2)
              << "\n";
}

Sample FleetSeries::client(const std::string& tree, const std::string& config, int jobs,
                           const std::string& echo) const
{
    // Without an echo file the run is quiet and its output goes to a common scratch file; with
    // one, -s reports each file there.
    std::vector<std::string> argv = {LUMCLIENT_BIN, echo.empty() ? "-q" : "-s",
                                     "scan:" + tree + "/*"};
    // taskset widens the one CPU that measure() gives the client to the client's own set.
    if (!Where.client.empty())
        argv.insert(argv.begin(), {"/usr/bin/taskset", "-c", cpuList(Where.client)});
    // The server's address reaches the program through the config file and the number of files in
    // flight through the environment, so the command line is the same for every fleet.
    return measure(argv, echo.empty() ? Work + "/fleet.out" : echo,
                   {"LUMCLIENT_CONFIG=" + config, "LUMCLIENT_JOBS=" + std::to_string(jobs)});
}

std::unique_ptr<support::Balancer> FleetSeries::balance(const std::vector<std::string>& servers,
                                                        int maxconn) const
{
    auto balancer = std::make_unique<support::Balancer>(Work, HAPROXY_EXAMPLE, servers, maxconn,
                                                        cpuList(Where.balancer));
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before a client can read it. Every call overwrites the same file: only the latest balancer
    // can be reached through it, and two must not be in use at once.
    std::ofstream(Work + "/balancer.ini") << "[common]\nSocket=" << balancer->address() << "\n";
    return balancer;
}

std::vector<std::unique_ptr<support::StandInProcess>>
FleetSeries::startFleet(int servers, std::vector<std::string>& addresses) const
{
    std::vector<std::unique_ptr<support::StandInProcess>> fleet;
    for (int i = 0; i < servers; ++i)
    {
        // The index in the name keeps the servers of one fleet apart in the shared work directory.
        fleet.push_back(std::make_unique<support::StandInProcess>(
            Work, "fleet" + std::to_string(i), "tcp", delayedOptions, cpuOfServer(i)));
        // Appended in the order of the fleet, so the caller must pass an empty list, or haproxy
        // would be given addresses of other servers too.
        addresses.push_back(fleet.back()->address());
    }
    return fleet;
}

int FleetSeries::cpuOfServer(int server) const
{
    // -1 stands for no pinning. The remainder keeps the index in range if there are more servers
    // than CPUs: with 4 CPUs, server 5 would share the one of server 1.
    return Where.servers.empty()
               ? -1
               : Where.servers[static_cast<std::size_t>(server) % Where.servers.size()];
}

} // namespace bench
