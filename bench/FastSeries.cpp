#include "FastSeries.h"

#include "ServerModes.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace bench
{

namespace
{

// A server that answers from its cache: the client, not the server, should be the limit. Four
// quick workers give 16 minimal loops more than twice what the client reached against eight
// workers of one connection each, and leave the client CPUs for its loops.
constexpr int workers = 4;
const std::vector<std::size_t> jobCounts = {1, 8, 32, 64};
/// The targets of files in flight: the least share of the capacity and the most CPU per file
/// against n = 1; 0: shown, not judged.
struct Target
{
    std::size_t jobs;
    double share;
    double cpu;
};
const std::vector<Target> targets = {{8, 0, 1.5}, {32, 0.60, 1.5}, {64, 0.60, 1.2}};
// More loops than workers, so that no worker waits for a loop.
constexpr int capacityLoops = 16;
// Each loop's tree: long enough that starting 16 loops weighs little, short enough that the
// listing stays in the cache.
constexpr std::size_t capacityFiles = 2000;
// Small trees take a fraction of a second: more runs steady their medians.
constexpr std::size_t fewRunsFrom = 100000;

} // namespace

FastSeries::FastSeries(const Settings& settings, const std::string& work, Verdicts& verdicts)
    : Options(settings), Work(work), Judge(verdicts), Runner(work, verdicts)
{
    const std::vector<int> cpus = allowedCpus();
    // The server's workers a CPU each, the client (or the capacity's loops) the rest, at least
    // two; the client's CPU of the other series among the client's.
    if (clientCpu() >= 0 && cpus.size() >= static_cast<std::size_t>(workers) + 2)
    {
        ServerCpus.assign(cpus.begin() + 1, cpus.begin() + 1 + workers);
        ClientCpus = {cpus.front()};
        ClientCpus.insert(ClientCpus.end(), cpus.begin() + 1 + workers, cpus.end());
    }
    else
        ServerCpus = ClientCpus = cpus; // the other series' pinning undone
}

void FastSeries::run()
{
    std::cout << "\nA server that answers at once: lumclient -q with LUMCLIENT_JOBS = n against "
                 "the stand-in on "
              << workers
              << " quick workers (--fast --quick, no scan time), a fresh server every "
                 "run; capacity: "
              << capacityLoops << " minimal loops at once";
    LoopFiles = std::min(capacityFiles, Options.fastSizes.front());
    std::cout << " over " << LoopFiles << " files each, every round\n";
    if (ServerCpus != ClientCpus)
        std::cout << "server on CPUs " << cpuList(ServerCpus) << ", client on CPUs "
                  << cpuList(ClientCpus) << "\n";
    else
        std::cout << "nothing pinned in this series (pinning off, or fewer CPUs than one a "
                     "worker and two for the client)\n";
    CapacityTree = Work + "/capacity-fast";
    makeTree(CapacityTree, LoopFiles);
    overTrees(Work + "/fast", Options.fastSizes, Options.transports,
              [this](std::size_t files, const std::string& tree, const std::string& transport)
              { group(files, tree, transport); });
    removeTree(CapacityTree);
}

Case FastSeries::makeCase(std::size_t jobs, std::size_t files, const std::string& tree,
                          const std::string& transport) const
{
    Case c = Case::program(jobs, files, tree, transport, quickServer(workers));
    c.serverCpus = ServerCpus;
    c.clientCpus = ClientCpus;
    c.runs = files < fewRunsFrom ? 3 * Options.runs : Options.runs;
    return c;
}

Case FastSeries::capacityCase(const std::string& transport) const
{
    Case c = makeCase(0, LoopFiles, CapacityTree, transport);
    c.name = "capacity (" + std::to_string(capacityLoops) + " loops)";
    c.loops = capacityLoops;
    return c;
}

void FastSeries::group(std::size_t files, const std::string& tree, const std::string& transport)
{
    std::vector<Case> cases = {capacityCase(transport), makeCase(0, files, tree, transport)};
    for (std::size_t jobs : jobCounts)
        cases.push_back(makeCase(jobs, files, tree, transport));
    cases.front().runs = cases.back().runs;
    Runner.run(cases);
    std::printf("\n%-8s %-9s %-22s %4s  %8s  %11s  %11s  %9s  %7s  %9s\n", "files", "transport",
                "program, quick x4", "runs", "files/s", "of capacity", "cpu us/file", "cpu / n=1",
                "peak KB", "peak conn");
    const Case& capacity = cases.front();
    const Case* one = withJobs(cases, 1);
    for (const Case& c : cases)
        printRow(files, c, capacity, *one);
    judge(transport + " " + std::to_string(files) + " files, fast: ", cases, capacity);
}

void FastSeries::printRow(std::size_t files, const Case& c, const Case& capacity,
                          const Case& one) const
{
    const Sample m = median(c.samples);
    const bool loops = c.loops > 0;
    const std::string cpu = loops ? "" : fixed(m.cpu / static_cast<double>(c.files) * 1e6, 2);
    const std::string ofOne =
        loops ? "" : fixed(pairedRatio(c.samples, one.samples, &Sample::cpu).median, 3);
    const std::string peakKB = loops ? "" : std::to_string(m.peakKB);
    std::printf("%-8zu %-9s %-22s %4zu  %8.0f  %11.3f  %11s  %9s  %7s  %9zu\n", files,
                c.transport.c_str(), c.name.c_str(), c.samples.size(), c.medianRate(),
                c.shareOf(capacity).median, cpu.c_str(), ofOne.c_str(), peakKB.c_str(),
                c.peakConnections);
}

void FastSeries::judge(const std::string& where, const std::vector<Case>& cases,
                       const Case& capacity)
{
    const Case& minimal = *withJobs(cases, 0);
    const Case& one = *withJobs(cases, 1);
    Judge.ratioAtMost(where + "n=1 wall / minimal -q",
                      pairedRatio(one.samples, minimal.samples, &Sample::wall), 1.10);
    Judge.shown(where + "minimal -q files/s / capacity", minimal.shareOf(capacity));
    for (const Target& target : targets)
    {
        const Case& many = *withJobs(cases, target.jobs);
        const std::string n = "n=" + std::to_string(target.jobs);
        const Ratio share = many.shareOf(capacity);
        if (target.share > 0)
            Judge.ratioAtLeast(where + n + " files/s / capacity", share, target.share);
        else
            Judge.shown(where + n + " files/s / capacity", share);
        const Ratio cpu = pairedRatio(many.samples, one.samples, &Sample::cpu);
        if (target.cpu > 0)
            Judge.ratioAtMost(where + n + " cpu per file / n=1 cpu per file", cpu, target.cpu);
        else
            Judge.shown(where + n + " cpu per file / n=1 cpu per file", cpu);
    }
}

} // namespace bench
