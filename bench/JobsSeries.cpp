#include "JobsSeries.h"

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

constexpr int scanTimeMs = 2;
constexpr int workers = 8;
constexpr double nominal = 1000.0 * workers / scanTimeMs;
// More clients than workers, so that no worker waits for a client.
constexpr int capacityClients = 16;
// As many files in flight as the server has workers, with nothing between a reply and the next
// request but the loop itself: the floor of n = 8.
constexpr int floorClients = 8;
constexpr std::size_t capacityFiles = 500;
// The slow cases (one job, a large tree) take tens of seconds a run: they get fewer rounds,
// about this many seconds' worth, and at least one.
constexpr double roundsBudgetSeconds = 20;
const std::vector<std::size_t> fastJobs = {1, 4};

const std::vector<std::string> delayedOptions = {"--fast", "--workers", std::to_string(workers),
                                                 "--delay", std::to_string(scanTimeMs)};
// The design series' fast server: one accepting thread.
const std::vector<std::string> fastOptions = {"--fast", "--workers", "1"};

double rateOf(std::size_t files, const Sample& sample)
{
    return static_cast<double>(files) / sample.wall;
}

int roundsFor(std::size_t files, std::size_t jobs, int most)
{
    const double expected = static_cast<double>(files) * scanTimeMs / 1000.0 /
                            static_cast<double>(std::clamp<std::size_t>(jobs, 1, workers));
    return std::clamp(static_cast<int>(roundsBudgetSeconds / expected), 1, most);
}

const char* const colours[] = {"#1b6ca8", "#d1495b", "#66a182", "#edae49"};

} // namespace

JobsSeries::JobsSeries(const Settings& settings, const std::string& work, Verdicts& verdicts)
    : Options(settings), Work(work), Judge(verdicts)
{
}

void JobsSeries::run()
{
    std::cout << "\nConcurrency: lumclient -q with LUMCLIENT_JOBS = n; the stand-in with a scan "
                 "time of "
              << scanTimeMs << " ms on " << workers << " workers (nominal capacity "
              << fixed(nominal, 0)
              << " files/s), a fresh server every run; fewer rounds for the slow "
              << "cases (about " << fixed(roundsBudgetSeconds, 0) << " s of runs each)\n";
    const std::size_t capacityTreeFiles = std::min(capacityFiles, Options.jobSizes.front());
    CapacityTree = Work + "/capacity-jobs";
    CapacityRequests = capacityClients * static_cast<double>(capacityTreeFiles);
    LoopFiles = capacityTreeFiles;
    makeTree(CapacityTree, capacityTreeFiles);
    std::cout << "capacity: " << capacityClients << " minimal loops at once over "
              << capacityTreeFiles << " files each, once a round, so that every round has its "
              << "own; shares of it are taken run by run\n";
    for (std::size_t files : Options.jobSizes)
    {
        const std::string tree = Work + "/jobs" + std::to_string(files);
        makeTree(tree, files);
        for (const std::string& transport : Options.transports)
            delayedGroup(files, tree, transport);
        for (const std::string& transport : Options.transports)
            fastGroup(files, tree, transport);
        removeTree(tree);
    }
    removeTree(CapacityTree);
    judgeMemoryOverSizes();
    writeSvg();
    std::cout << "\nPlot: " << Options.jobsSvg << "\n";
}

JobsSeries::Case JobsSeries::loopsCase(int loops, const std::string& transport) const
{
    Case c;
    c.name =
        (loops == capacityClients ? "capacity (" : "floor (") + std::to_string(loops) + " loops)";
    c.loops = loops;
    c.transport = transport;
    c.delayed = true;
    return c;
}

JobsSeries::Case JobsSeries::makeCase(std::size_t jobs, const std::string& tree,
                                      const std::string& transport, bool delayed)
{
    Case c;
    c.name = jobs == 0 ? "minimal -q" : "lumclient -q n=" + std::to_string(jobs);
    c.jobs = jobs;
    c.tree = tree;
    c.transport = transport;
    c.delayed = delayed;
    return c;
}

void JobsSeries::runOnce(Case& c)
{
    support::StandInProcess server(Work, "jobs", c.transport,
                                   c.delayed ? delayedOptions : fastOptions, serverCpu());
    const std::string echo = Work + "/jobs.out";
    if (c.loops > 0)
        c.samples.push_back({loopsAtOnce(c.loops, server.address(), CapacityTree, echo)});
    else if (c.jobs == 0)
        c.samples.push_back(measure({MINIMAL_BIN, "-q", server.address(), c.tree}, echo));
    else
        c.samples.push_back(measure(
            {LUMCLIENT_BIN, "-q", "scan:" + c.tree + "/*"}, echo,
            {"LUMCLIENT_CONFIG=" + server.config(), "LUMCLIENT_JOBS=" + std::to_string(c.jobs)}));
    server.stop();
    c.peakConnections = std::max(c.peakConnections, server.peakConnections());
    c.requests += server.requestsReceived();
    c.serverCpu += server.cpu();
}

void JobsSeries::runRounds(std::vector<Case>& cases)
{
    int rounds = 0;
    for (const Case& c : cases)
        rounds = std::max(rounds, c.runs);
    // Interleaved and in rotating order, as in the design series.
    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < cases.size(); ++i)
        {
            Case& c = cases[(i + static_cast<std::size_t>(round)) % cases.size()];
            if (round < c.runs)
                runOnce(c);
        }
}

void JobsSeries::printRow(std::size_t files, const Case& c, double capacity)
{
    const Sample m = median(c.samples);
    const double perRun = c.loops > 0
                              ? static_cast<double>(c.loops) * static_cast<double>(LoopFiles)
                              : static_cast<double>(files);
    const double rate = perRun / m.wall;
    const double requests = perRun * static_cast<double>(c.samples.size());
    const std::string ofNominal = c.delayed ? fixed(rate / nominal, 3) : "";
    const std::string ofMeasured = c.delayed ? fixed(rate / capacity, 3) : "";
    const std::string cpu = c.loops > 0 ? "" : fixed(m.cpu / static_cast<double>(files) * 1e6, 2);
    const std::string peakKB = c.loops > 0 ? "" : std::to_string(m.peakKB);
    std::printf("%-8zu %-9s %-19s %4zu  %8.0f  %10s  %11s  %11s  %7s  %9zu  %13.2f\n", files,
                c.transport.c_str(), c.name.c_str(), c.samples.size(), rate, ofNominal.c_str(),
                ofMeasured.c_str(), cpu.c_str(), peakKB.c_str(), c.peakConnections,
                c.serverCpu / requests * 1e6);
    // A client that cannot reach its server still exits 0, having retried every file.
    if (static_cast<double>(c.requests) != requests)
        std::cout << "  WRONG  " << c.name << ": the servers saw " << c.requests
                  << " requests, not " << fixed(requests, 0) << "\n";
}

void JobsSeries::delayedGroup(std::size_t files, const std::string& tree,
                              const std::string& transport)
{
    std::vector<Case> cases;
    for (std::size_t jobs : Options.jobs)
    {
        cases.push_back(makeCase(jobs, tree, transport, true));
        cases.back().runs = roundsFor(files, jobs, Options.runs);
    }
    cases.push_back(loopsCase(floorClients, transport));
    cases.push_back(loopsCase(capacityClients, transport));
    for (const Case& c : cases)
    {
        cases.back().runs = std::max(cases.back().runs, c.runs);
        cases[cases.size() - 2].runs = cases.back().runs;
    }
    runRounds(cases);
    const Case capacity = cases.back();
    cases.pop_back();
    const Case floor = cases.back();
    cases.pop_back();
    const double measured = CapacityRequests / median(capacity.samples).wall;
    for (const Sample& s : capacity.samples)
        Capacity[transport].push_back(CapacityRequests / s.wall);
    std::cout << "\nfiles    transport program   scan " << scanTimeMs
              << " ms runs   files/s  of nominal  of measured  cpu us/file  peak KB  peak conn  "
                 "server us/req\n";
    printRow(files, capacity, measured);
    printRow(files, floor, measured);
    for (const Case& c : cases)
    {
        printRow(files, c, measured);
        const Sample m = median(c.samples);
        Rates[{files, transport}][c.jobs] = rateOf(files, m);
        PeakKB[{transport, c.jobs}][files] = m.peakKB;
    }
    judgeDelayed(files, transport, cases, capacity);
    showFloor(files, transport, cases, capacity, floor);
}

void JobsSeries::showFloor(std::size_t files, const std::string& transport,
                           const std::vector<Case>& cases, const Case& capacity, const Case& floor)
{
    const std::string where = transport + " " + std::to_string(files) + " files: ";
    std::vector<double> floorShares;
    std::vector<double> againstFloor;
    const double floorRequests = floorClients * static_cast<double>(LoopFiles);
    for (std::size_t i = 0; i < floor.samples.size(); ++i)
        floorShares.push_back(floorRequests / floor.samples[i].wall * capacity.samples[i].wall /
                              CapacityRequests);
    for (const Case& c : cases)
        if (c.jobs == floorClients)
            for (std::size_t i = 0; i < c.samples.size(); ++i)
                againstFloor.push_back(rateOf(files, c.samples[i]) * floor.samples[i].wall /
                                       floorRequests);
    const Ratio floorShare = spread(floorShares);
    std::cout << "  shown  " << where << floorClients
              << " loops at once / measured capacity: " << fixed(floorShare.median, 3) << " ("
              << quartiles(floorShare).substr(2) << "; the most that n=8 files in flight get)\n";
    if (!againstFloor.empty())
    {
        const Ratio share = spread(againstFloor);
        std::cout << "  shown  " << where << "n=8 files/s / " << floorClients
                  << " loops at once: " << fixed(share.median, 3) << " ("
                  << quartiles(share).substr(2) << ")\n";
    }
}

void JobsSeries::judgeDelayed(std::size_t files, const std::string& transport,
                              const std::vector<Case>& cases, const Case& capacity)
{
    const std::string where = transport + " " + std::to_string(files) + " files: ";
    auto find = [&](std::size_t jobs) -> const Case*
    {
        for (const Case& c : cases)
            if (c.jobs == jobs)
                return &c;
        return nullptr;
    };
    const Case* eight = find(8);
    const Case* sixteen = find(16);
    if (eight != nullptr)
    {
        // Each run against the capacity of its own round.
        std::vector<double> shares;
        for (std::size_t i = 0; i < eight->samples.size(); ++i)
            shares.push_back(rateOf(files, eight->samples[i]) * capacity.samples[i].wall /
                             CapacityRequests);
        const Ratio share = spread(shares);
        Judge.atLeast(where + "n=8 files/s / measured capacity", share.median, 0.90,
                      quartiles(share) + "; of nominal " +
                          fixed(rateOf(files, median(eight->samples)) / nominal, 3));
    }
    if (eight != nullptr && sixteen != nullptr)
    {
        // The run's scatter: how far n=8's own runs spread around their median.
        std::vector<double> rates;
        for (const Sample& s : eight->samples)
            rates.push_back(rateOf(files, s));
        const Ratio own = spread(rates);
        const double scatter = std::max(0.02, (own.high - own.low) / own.median);
        const Ratio ratio = pairedRatio(eight->samples, sixteen->samples, &Sample::wall);
        Judge.atLeast(where + "n=16 files/s / n=8 files/s", ratio.median, 1 - scatter,
                      quartiles(ratio) + "; the limit is n=8's own scatter");
    }
    long low = 0;
    long high = 0;
    for (const Case& c : cases)
    {
        const long kb = median(c.samples).peakKB;
        low = low == 0 ? kb : std::min(low, kb);
        high = std::max(high, kb);
    }
    if (cases.size() > 1)
        Judge.atMost(where + "peak memory, largest / smallest over n",
                     static_cast<double>(high) / static_cast<double>(low), 1.25);
}

void JobsSeries::fastGroup(std::size_t files, const std::string& tree, const std::string& transport)
{
    // Small trees take a fraction of a second: more runs steady their medians.
    const int runs = files < 10000 ? 3 * Options.runs : Options.runs;
    std::vector<Case> cases;
    cases.push_back(makeCase(0, tree, transport, false));
    for (std::size_t jobs : fastJobs)
        cases.push_back(makeCase(jobs, tree, transport, false));
    for (Case& c : cases)
        c.runs = runs;
    runRounds(cases);
    std::cout << "\nfiles    transport program   fast      runs   files/s                          "
                 "cpu us/file  peak KB  peak conn  server us/req\n";
    for (const Case& c : cases)
        printRow(files, c, 0);
    const std::string where = transport + " " + std::to_string(files) + " files, fast: ";
    Judge.ratioAtMost(where + "n=1 wall / minimal -q",
                      pairedRatio(cases[1].samples, cases[0].samples, &Sample::wall), 1.10);
    const Ratio gain = pairedRatio(cases[1].samples, cases[2].samples, &Sample::wall);
    std::cout << "  shown  " << where << "n=4 files/s / n=1 files/s: " << fixed(gain.median, 3)
              << " (" << quartiles(gain).substr(2) << ")\n";
}

void JobsSeries::judgeMemoryOverSizes()
{
    if (Options.jobSizes.size() < 2)
        return;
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
    double top = nominal;
    for (const auto& [key, byJobs] : Rates)
        for (const auto& [jobs, rate] : byJobs)
            top = std::max(top, rate);
    for (const auto& [transport, rates] : Capacity)
        top = std::max(top, spread(rates).median);
    const std::size_t most = *std::max_element(Options.jobs.begin(), Options.jobs.end());
    SvgPlot plot(Options.jobsSvg,
                 "lumclient -q files per second against LUMCLIENT_JOBS (stand-in: " +
                     std::to_string(workers) + " workers, scan time " + std::to_string(scanTimeMs) +
                     " ms)",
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
