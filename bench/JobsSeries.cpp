#include "JobsSeries.h"

#include "SvgPlot.h"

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
constexpr std::size_t capacityFiles = 1000;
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
                            static_cast<double>(std::min<std::size_t>(jobs, workers));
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
    for (const std::string& transport : Options.transports)
        Capacity[transport] = measureCapacity(transport);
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
    judgeMemoryOverSizes();
    writeSvg();
    std::cout << "\nPlot: " << Options.jobsSvg << "\n";
}

double JobsSeries::measureCapacity(const std::string& transport)
{
    const std::size_t files = std::min(capacityFiles, Options.jobSizes.front());
    const std::string tree = Work + "/capacity-jobs";
    makeTree(tree, files);
    StandInProcess server(Work, "capacity-" + transport, transport, delayedOptions);
    const double wall = loopsAtOnce(capacityClients, server.address(), tree, Work + "/capacity");
    server.stop();
    removeTree(tree);
    const double rate = capacityClients * static_cast<double>(files) / wall;
    std::cout << "Server capacity (" << transport << "): " << capacityClients
              << " minimal loops at once answered " << fixed(rate, 0) << " requests/s in all ("
              << fixed(rate / nominal, 3) << " of nominal; at most " << server.peakConnections()
              << " connections open at once)\n";
    return rate;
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
    StandInProcess server(Work, "jobs", c.transport, c.delayed ? delayedOptions : fastOptions);
    const std::string echo = Work + "/jobs.out";
    if (c.jobs == 0)
        c.samples.push_back(measure({MINIMAL_BIN, "-q", server.address(), c.tree}, echo));
    else
        c.samples.push_back(measure(
            {LUMCLIENT_BIN, "-q", "scan:" + c.tree + "/*"}, echo,
            {"LUMCLIENT_CONFIG=" + server.config(), "LUMCLIENT_JOBS=" + std::to_string(c.jobs)}));
    server.stop();
    c.peakConnections = std::max(c.peakConnections, server.peakConnections());
    c.requests += server.requests();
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

void JobsSeries::printRow(std::size_t files, const std::string& transport, const Case& c,
                          bool delayed)
{
    const Sample m = median(c.samples);
    const double rate = rateOf(files, m);
    const double requests = static_cast<double>(files) * static_cast<double>(c.samples.size());
    const std::string ofNominal = delayed ? fixed(rate / nominal, 3) : "";
    const std::string ofMeasured = delayed ? fixed(rate / Capacity[transport], 3) : "";
    std::printf("%-8zu %-9s %-19s %4zu  %8.0f  %10s  %11s  %11.2f  %7ld  %9zu  %13.2f\n", files,
                transport.c_str(), c.name.c_str(), c.samples.size(), rate, ofNominal.c_str(),
                ofMeasured.c_str(), m.cpu / static_cast<double>(files) * 1e6, m.peakKB,
                c.peakConnections, c.serverCpu / requests * 1e6);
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
    runRounds(cases);
    std::cout << "\nfiles    transport program   scan " << scanTimeMs
              << " ms runs   files/s  of nominal  of measured  cpu us/file  peak KB  peak conn  "
                 "server us/req\n";
    for (const Case& c : cases)
    {
        printRow(files, transport, c, true);
        const Sample m = median(c.samples);
        Rates[{files, transport}][c.jobs] = rateOf(files, m);
        PeakKB[{transport, c.jobs}][files] = m.peakKB;
    }
    judgeDelayed(files, transport, cases);
}

void JobsSeries::judgeDelayed(std::size_t files, const std::string& transport,
                              const std::vector<Case>& cases)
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
        const double rate = rateOf(files, median(eight->samples));
        Judge.atLeast(where + "n=8 files/s / measured capacity", rate / Capacity[transport], 0.90,
                      "; of nominal " + fixed(rate / nominal, 3));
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
    const int runs = files < 100000 ? 3 * Options.runs : Options.runs;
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
        printRow(files, transport, c, false);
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
    for (const auto& [transport, rate] : Capacity)
        top = std::max(top, rate);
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
    for (const auto& [transport, rate] : Capacity)
        plot.level(rate, "stroke=\"#2e4057\"" + (transport == "tcp" ? dashed : ""),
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
