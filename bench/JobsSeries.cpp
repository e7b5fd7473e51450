#include "JobsSeries.h"

#include "ServerModes.h"
#include "SvgPlot.h"

#include "support/StandInProcess.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace bench
{

namespace
{

// Each worker finishes 1000 / scanTimeMs files a second: 8 workers at 2 ms give 4000.
constexpr double nominal = 1000.0 * scanWorkers / scanTimeMs;
// More clients than workers, so that no worker waits for a client.
constexpr int capacityClients = 16;
// As many files in flight as the server has workers, with nothing between a reply and the next
// request but the loop itself: the floor of n = 8.
constexpr int floorClients = 8;
// Sixteen loops over 500 files make 8000 requests, about 2 s at the nominal rate.
constexpr std::size_t capacityFiles = 500;
// The slow cases (one job, a large tree) take tens of seconds a run: they get fewer rounds,
// about this many seconds' worth, and at least one.
constexpr double roundsBudgetSeconds = 20;

int roundsFor(std::size_t files, std::size_t jobs, int most)
{
    // Jobs beyond the worker count do not shorten the estimate, hence the clamp. At 2 ms and 8
    // workers, 10000 files take 20 s with one job, so 1 round, but 2.5 s with 8 or more, so up to
    // 8 rounds.
    const double expected = static_cast<double>(files) * scanTimeMs / 1000.0 /
                            static_cast<double>(std::clamp<std::size_t>(jobs, 1, scanWorkers));
    // The cast rounds down, so a run expected to take over 20 s gives 0, which the clamp raises to
    // 1.
    return std::clamp(static_cast<int>(roundsBudgetSeconds / expected), 1, most);
}

const char* const colours[] = {"#1b6ca8", "#d1495b", "#66a182", "#edae49"};

} // namespace

// Settings and verdicts are kept by reference and must outlive the series.
JobsSeries::JobsSeries(const Settings& settings, const std::string& work, Verdicts& verdicts)
    : Options(settings), Work(work), Judge(verdicts), Runner(work, verdicts)
{
}

void JobsSeries::run()
{
    std::cout << "\nConcurrency: lumclient -q with LUMCLIENT_JOBS = n; the stand-in with a scan "
                 "time of "
              << scanTimeMs << " ms on " << scanWorkers << " workers (nominal capacity "
              << fixed(nominal, 0)
              << " files/s), a fresh server every run; fewer rounds for the slow "
              << "cases (about " << fixed(roundsBudgetSeconds, 0) << " s of runs each)\n";
    // The loops' tree is never larger than the first job size. It must exist before overTrees
    // starts, because every group's reference cases read it, and it is removed only after the last
    // group.
    LoopFiles = std::min(capacityFiles, Options.jobSizes.front());
    CapacityTree = Work + "/capacity-jobs";
    makeTree(CapacityTree, LoopFiles);
    std::cout << "capacity: " << capacityClients << " minimal loops at once over " << LoopFiles
              << " files each, once a round, so that every round has its "
              << "own; shares of it are taken run by run\n";
    overTrees(Work + "/jobs", Options.jobSizes, Options.transports,
              [this](std::size_t files, const std::string& tree, const std::string& transport)
              { delayedGroup(files, tree, transport); });
    removeTree(CapacityTree);
    judgeMemoryOverSizes();
    writeSvg();
    std::cout << "\nPlot: " << Options.jobsSvg << "\n";
}

Case JobsSeries::loopsCase(int loops, const std::string& transport) const
{
    // The loops read the small capacity tree rather than the group's tree, so their cost does not
    // grow with the tree size under test.
    Case c;
    c.name =
        (loops == capacityClients ? "capacity (" : "floor (") + std::to_string(loops) + " loops)";
    c.loops = loops;
    c.tree = CapacityTree;
    c.files = LoopFiles;
    c.transport = transport;
    c.serverOptions = scanTimeServer();
    return c;
}

void JobsSeries::printRow(std::size_t files, const Case& c, double capacity) const
{
    const Sample m = median(c.samples);
    const double rate = c.rate(m);
    // Server CPU is divided by the requests of all the case's runs together, not by those of one
    // run.
    const double requests = c.filesPerRun() * static_cast<double>(c.samples.size());
    // The client CPU and memory columns stay blank for loop cases, which are there only as rate
    // references.
    const std::string cpu = c.loops > 0 ? "" : fixed(m.cpu / static_cast<double>(c.files) * 1e6, 2);
    const std::string peakKB = c.loops > 0 ? "" : std::to_string(m.peakKB);
    std::printf("%-8zu %-9s %-19s %4zu  %8.0f  %10.3f  %11.3f  %11s  %7s  %9zu  %13.2f\n", files,
                c.transport.c_str(), c.name.c_str(), c.samples.size(), rate, rate / nominal,
                rate / capacity, cpu.c_str(), peakKB.c_str(), c.peakConnections,
                c.serverCpu / requests * 1e6);
}

void JobsSeries::delayedGroup(std::size_t files, const std::string& tree,
                              const std::string& transport)
{
    std::vector<Case> cases;
    for (std::size_t jobs : Options.jobs)
    {
        cases.push_back(Case::program(jobs, files, tree, transport, scanTimeServer()));
        cases.back().runs = roundsFor(files, jobs, Options.runs);
    }
    // Order matters: floor goes in second to last and capacity last, and the code below finds both
    // by position.
    cases.push_back(loopsCase(floorClients, transport));
    cases.push_back(loopsCase(capacityClients, transport));
    // The references run every round that any client case runs.
    for (const Case& c : cases)
    {
        // The last element collects the largest run count and the one before it copies that. If
        // the client cases need 1, 8 and 5 rounds, both references run 8, so every client round
        // has a reference from the same round.
        cases.back().runs = std::max(cases.back().runs, c.runs);
        cases[cases.size() - 2].runs = cases.back().runs;
    }
    Runner.run(cases);
    // The references are copied out before being popped, which leaves only client cases for the
    // loop and the judging below.
    const Case capacity = cases.back();
    cases.pop_back();
    const Case floor = cases.back();
    cases.pop_back();
    const double measured = capacity.medianRate();
    // One rate per run is kept, and groups of the same transport add to the same list, so the
    // plot's capacity line is a median over all tree sizes.
    for (const Sample& s : capacity.samples)
        Capacity[transport].push_back(capacity.rate(s));
    std::cout << "\nfiles    transport program   scan " << scanTimeMs
              << " ms runs   files/s  of nominal  of measured  cpu us/file  peak KB  peak conn  "
                 "server us/req\n";
    printRow(files, capacity, measured);
    printRow(files, floor, measured);
    for (const Case& c : cases)
    {
        printRow(files, c, measured);
        Rates[{files, transport}][c.jobs] = c.medianRate();
        PeakKB[{transport, c.jobs}][files] = median(c.samples).peakKB;
    }
    judgeDelayed(files, transport, cases, capacity, floor);
}

void JobsSeries::judgeDelayed(std::size_t files, const std::string& transport,
                              const std::vector<Case>& cases, const Case& capacity,
                              const Case& floor)
{
    const std::string where = transport + " " + std::to_string(files) + " files: ";
    const std::string loops = std::to_string(floorClients) + " loops at once";
    Judge.shown(where + loops + " / measured capacity", floor.shareOf(capacity),
                "; the most that n=8 files in flight get");
    // A null result means that job count was not among the settings; the checks that need it are
    // then skipped.
    const Case* eight = withJobs(cases, 8);
    const Case* sixteen = withJobs(cases, 16);
    if (eight != nullptr)
    {
        Judge.shown(where + "n=8 files/s / measured capacity", eight->shareOf(capacity));
        // n=8 is held to the loops with equally many files in flight, while n=16 is held to the
        // measured capacity.
        Judge.ratioAtLeast(where + "n=8 files/s / " + loops, eight->shareOf(floor), 0.95);
    }
    if (sixteen != nullptr)
        Judge.ratioAtLeast(where + "n=16 files/s / measured capacity", sixteen->shareOf(capacity),
                           0.95);
    if (eight != nullptr && sixteen != nullptr)
        Judge.shown(where + "n=16 files/s / n=8 files/s",
                    pairedRatio(eight->samples, sixteen->samples, &Sample::wall));
    long low = 0;
    long high = 0;
    for (const Case& c : cases)
    {
        const long kb = median(c.samples).peakKB;
        // Zero marks low as not yet set; without that test the minimum would stay 0.
        low = low == 0 ? kb : std::min(low, kb);
        high = std::max(high, kb);
    }
    // A single job count has nothing to compare with, so no verdict is given.
    if (cases.size() > 1)
        Judge.atMost(where + "peak memory, largest / smallest over n",
                     static_cast<double>(high) / static_cast<double>(low), 1.25);
}

void JobsSeries::judgeMemoryOverSizes()
{
    if (Options.jobSizes.size() < 2)
        return;
    // The first and last configured sizes are compared; sizes between them are not judged.
    const std::size_t small = Options.jobSizes.front();
    const std::size_t large = Options.jobSizes.back();
    std::cout << "\nMemory over tree sizes (scan time " << scanTimeMs << " ms):\n";
    for (const auto& [key, byFiles] : PeakKB)
    {
        const auto& [transport, jobs] = key;
        Judge.atMost(
            transport + " n=" + std::to_string(jobs) + ": peak memory " + std::to_string(large) +
                " / " + std::to_string(small) + " files",
            static_cast<double>(byFiles.at(large)) / static_cast<double>(byFiles.at(small)), 1.10);
    }
}

void JobsSeries::writeSvg() const
{
    // The vertical range starts from the nominal rate and grows to the highest measured line, so
    // all of them fit.
    double top = nominal;
    for (const auto& [key, byJobs] : Rates)
        for (const auto& [jobs, rate] : byJobs)
            top = std::max(top, rate);
    for (const auto& [transport, rates] : Capacity)
        top = std::max(top, spread(rates).median);
    const std::size_t most = *std::max_element(Options.jobs.begin(), Options.jobs.end());
    SvgPlot plot(Options.jobsSvg,
                 "lumclient -q files per second against LUMCLIENT_JOBS (stand-in: " +
                     std::to_string(scanWorkers) + " workers, scan time " +
                     std::to_string(scanTimeMs) + " ms)",
                 "LUMCLIENT_JOBS", 0, std::max(1.0, std::log2(static_cast<double>(most))), top);
    for (std::size_t jobs : Options.jobs)
        plot.xTick(std::log2(static_cast<double>(jobs)), std::to_string(jobs));
    const std::string dashed = " stroke-dasharray=\"6 4\"";
    plot.level(nominal, "stroke=\"#8d96a3\" stroke-dasharray=\"2 3\"", "nominal capacity");
    for (const auto& [transport, rates] : Capacity)
        plot.level(spread(rates).median, "stroke=\"#2e4057\"" + (transport == "tcp" ? dashed : ""),
                   "measured capacity (" + transport + ")");
    // One colour a tree size, a dashed line for TCP.
    std::map<std::size_t, const char*> colourOf;
    for (const auto& [key, byJobs] : Rates)
    {
        const auto& [files, transport] = key;
        if (colourOf.count(files) == 0)
            colourOf[files] = colours[colourOf.size() % 4];
        std::vector<std::pair<double, double>> points;
        for (const auto& [jobs, rate] : byJobs)
            points.emplace_back(std::log2(static_cast<double>(jobs)), rate);
        plot.line(points,
                  std::string("stroke=\"") + colourOf[files] + "\" stroke-width=\"2\"" +
                      (transport == "tcp" ? dashed : ""),
                  std::to_string(files) + " files (" + transport + ")");
    }
}

} // namespace bench
