// Times lumclient against the minimal loop and the design floor over generated trees, with the
// stand-in server in its fast mode; lumclient with several files in flight against a stand-in
// with a scan time and against one that answers at once; with faulted exchanges; with one slow
// file; through a server outage; and through a balancer to several servers. Checks the performance
// targets. Usage: see usage() below.
#include "FastSeries.h"
#include "FaultsSeries.h"
#include "FleetSeries.h"
#include "FlightSeries.h"
#include "Harness.h"
#include "JobsSeries.h"
#include "OutageSeries.h"
#include "ServerModes.h"
#include "Settings.h"
#include "SlowFileSeries.h"
#include "SvgPlot.h"
#include "Verdicts.h"

#include "support/StandInProcess.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace bench;

namespace
{

// One program's result for one tree size and transport. designGroup appends rows, size by size in
// the order of settings.sizes; designScaling picks the last two sizes by position and writeSvg
// joins points in that order, so the order of the rows matters to both.
struct Row
{
    std::size_t files = 0;
    std::string transport;
    std::string program;
    // The median over all rounds; its wall, cpu and peakKB cover the whole run, so readers divide
    // by files to get a cost per file.
    Sample median;
};

// The design series' server: one serving thread on the server's one CPU; more would only
// take turns there.
const std::vector<std::string> designServer = fastServer(1);

// std::exit does not unwind main's locals, so this may only be called before main has created its
// scratch directory, which is why parse runs first.
[[noreturn]] void usage()
{
    std::cerr << "usage: lumbench [--series design,jobs,fast,faults,slow,outage,flight,fleet] "
                 "[--sizes N,N,...] "
                 "[--runs N] [--transports unix,tcp] [--svg FILE] [--jobs N,N,...] "
                 "[--jobs-sizes N,N,...] [--jobs-svg FILE] [--fast-sizes N,N,...] [--faults-sizes "
                 "N,N,...] [--faults-n1-size N] [--slow-size N] [--slow-ms MS] [--outage-size N] "
                 "[--flight-size N] [--name-size N] "
                 "[--verdicts FILE] [--check] [--no-pin]\n";
    std::exit(2);
}

// Splits at commas. An empty text gives no parts, a doubled comma gives an empty part ("a,,b" is
// three parts) and a trailing comma adds nothing ("a," is one part).
std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        parts.push_back(part);
    return parts;
}

// Accepts digits only, so a sign, a blank or an empty text ends in usage(). Zero passes, and the
// largest value is 999999999.
std::size_t number(const std::string& text)
{
    // Few digits, so that stoul can neither overflow nor throw.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        usage();
    return std::stoul(text);
}

// Returns at least one value, which writeSvg needs for sizes.front() and sizes.back(). An empty
// part, as in "20,,30", ends in usage() through number().
std::vector<std::size_t> numbers(const std::string& text)
{
    std::vector<std::size_t> values;
    for (const std::string& n : split(text))
        values.push_back(number(n));
    if (values.empty())
        usage();
    return values;
}

// Starts from the defaults in Settings and overwrites what the command line names; a list replaces
// its default whole, and the last of a repeated option wins.
Settings parse(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // An option that needs a value but stands last fails its test below and falls through to
        // usage().
        const bool hasValue = i + 1 < argc;
        // Each branch that takes a value steps i past it, so the value is not read as an option
        // itself, even when it begins with dashes. For --runs, text that is not a number reads as
        // 0 and, like a negative count, becomes 1 run.
        if (arg == "--check")
            settings.check = true;
        else if (arg == "--no-pin")
            settings.pin = false;
        else if (arg == "--series" && hasValue)
            settings.series = split(argv[++i]);
        else if (arg == "--sizes" && hasValue)
            settings.sizes = numbers(argv[++i]);
        else if (arg == "--jobs" && hasValue)
            settings.jobs = numbers(argv[++i]);
        else if (arg == "--jobs-sizes" && hasValue)
            settings.jobSizes = numbers(argv[++i]);
        else if (arg == "--runs" && hasValue)
            settings.runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--transports" && hasValue)
            settings.transports = split(argv[++i]);
        else if (arg == "--svg" && hasValue)
            settings.svg = argv[++i];
        else if (arg == "--verdicts" && hasValue)
            settings.verdicts = argv[++i];
        else if (arg == "--jobs-svg" && hasValue)
            settings.jobsSvg = argv[++i];
        else if (arg == "--fast-sizes" && hasValue)
            settings.fastSizes = numbers(argv[++i]);
        else if (arg == "--faults-sizes" && hasValue)
            settings.faultSizes = numbers(argv[++i]);
        else if (arg == "--faults-n1-size" && hasValue)
            settings.faultOneJobSize = number(argv[++i]);
        else if (arg == "--slow-size" && hasValue)
            settings.slowSize = number(argv[++i]);
        else if (arg == "--slow-ms" && hasValue)
            settings.slowMs = static_cast<long>(number(argv[++i]));
        else if (arg == "--outage-size" && hasValue)
            settings.outageSize = number(argv[++i]);
        else if (arg == "--flight-size" && hasValue)
            settings.flightSize = number(argv[++i]);
        else if (arg == "--name-size" && hasValue)
            settings.nameSize = number(argv[++i]);
        else
            usage();
    }
    // Must list the same names as the table in main: a name found only here would be accepted and
    // then run nothing. "fleet" is not among the defaults in Settings, so it runs only when asked
    // for.
    const std::vector<std::string> known = {"design", "jobs",   "fast",   "faults",
                                            "slow",   "outage", "flight", "fleet"};
    for (const std::string& series : settings.series)
        if (std::find(known.begin(), known.end(), series) == known.end())
            usage();
    return settings;
}

// Draws one line for each program and transport, with the tree size on a logarithmic x axis. sizes
// must not be empty and should ascend, as its first and last values become the ends of the axis.
void writeSvg(const std::string& path, const std::vector<Row>& rows,
              const std::vector<std::size_t>& sizes)
{
    std::map<std::string, std::vector<std::pair<double, double>>> lines;
    double top = 0;
    for (const Row& row : rows)
    {
        // 20000 files in 4 s of wall time plot as 5000 files per second.
        const double rate = static_cast<double>(row.files) / row.median.wall;
        lines[row.program + " (" + row.transport + ")"].push_back(
            {std::log10(static_cast<double>(row.files)), rate});
        top = std::max(top, rate);
    }
    const double lo = std::log10(static_cast<double>(sizes.front()));
    // The axis spans at least one decade, so a single size still gives a range to scale by: 2000
    // alone runs from 3.30 to 4.30, while 2000 to 200000 runs from 3.30 to 5.30.
    const double hi = std::max(lo + 1, std::log10(static_cast<double>(sizes.back())));
    SvgPlot plot(path, "Files per second against tree size (stand-in server, fast mode)",
                 "files in the tree", lo, hi, top);
    for (std::size_t size : sizes)
        plot.xTick(std::log10(static_cast<double>(size)), std::to_string(size));
    const char* colours[] = {"#1b6ca8", "#d1495b", "#66a182", "#edae49",
                             "#7b5ea7", "#2e4057", "#8d96a3", "#00798c"};
    // One colour a program, a dashed line for TCP.
    std::map<std::string, const char*> colourOf;
    for (const auto& [name, points] : lines)
    {
        // Cuts the transport off again, "lumclient -q (tcp)" becoming "lumclient -q", so that both
        // transports of a program share a colour. A program's name must therefore not contain "
        // (".
        const std::string program = name.substr(0, name.find(" ("));
        // Since C++17 the right side of the assignment is evaluated first, so size() does not yet
        // count the new entry and the first program gets colour 0. The 8 is the length of colours;
        // a ninth program takes the first colour again.
        if (colourOf.count(program) == 0)
            colourOf[program] = colours[colourOf.size() % 8];
        const char* colour = colourOf[program];
        const bool tcp = name.find("(tcp)") != std::string::npos;
        plot.line(points,
                  std::string("stroke=\"") + colour + "\" stroke-width=\"2\"" +
                      (tcp ? " stroke-dasharray=\"6 4\"" : ""),
                  name, colour);
    }
}

// Only prints: nothing reaches Verdicts, so a floor beyond the limit changes neither the summary
// nor the exit status.
void floorNote(const std::string& what, const Ratio& ratio, double limit)
{
    std::cout << "  floor  " << what << ": " << fixed(ratio.median, 3) << " ("
              << (ratio.median <= limit ? "within" : "beyond") << " the client's limit "
              << fixed(limit, 2) << quartiles(ratio) << ")\n";
}

/// The programs of one tree and transport, interleaved run by run; prints their rows and
/// verdicts and adds the rows to rows.
void designGroup(const Settings& settings, const std::string& work, std::size_t files,
                 const std::string& transport, Verdicts& verdicts, std::vector<Row>& rows)
{
    // designSeries has already made the tree under this very name and removes it afterwards, so
    // the two spellings must stay alike.
    const std::string tree = work + "/tree" + std::to_string(files);
    support::StandInProcess server(work, "design", transport, designServer, serverCpu());
    // The names are keys as well as labels: the last word (-q or echo) selects the references to
    // compare with, the start tells client and floor from the rest, and the verdicts below look
    // samples up by the full name. The minimal and floor programs get the server's address as an
    // argument, lumclient through its configuration file in env.
    const std::vector<std::pair<std::string, std::vector<std::string>>> programs = {
        {"minimal -q", {MINIMAL_BIN, "-q", server.address(), tree}},
        {"minimal+design -q", {MINIMAL_BIN, "-q", "-d", server.address(), tree}},
        {"lumclient -q", {LUMCLIENT_BIN, "-q", "scan:" + tree + "/*"}},
        // A quarantine that finds nothing to do: its checks must cost nothing per file.
        {"lumclient --move -q",
         {LUMCLIENT_BIN, "-q", "--move", work + "/quarantine", "scan:" + tree + "/*"}},
        {"minimal echo", {MINIMAL_BIN, server.address(), tree}},
        {"minimal+design echo", {MINIMAL_BIN, "-d", server.address(), tree}},
        {"lumclient echo", {LUMCLIENT_BIN, "scan:" + tree + "/*"}},
        {"floor -q", {FLOOR_BIN, "-q", server.address(), tree + "/*"}},
        {"floor echo", {FLOOR_BIN, server.address(), tree + "/*"}},
    };
    // The client's default: one file at a time, whatever the caller's environment says.
    const std::vector<std::string> env = {"LUMCLIENT_CONFIG=" + server.config(), "LUMCLIENT_JOBS="};
    // Interleave the programs run by run, so a passing disturbance hits them alike, and
    // rotate their order: over TCP every run leaves its connections in TIME_WAIT, which
    // slows whoever comes next.
    std::map<std::string, std::vector<Sample>> samples;
    // Small trees take a fraction of a second: more runs steady their medians.
    const int runs = files < 100000 ? 3 * settings.runs : settings.runs;
    // With the default of 5 runs, a tree of 20000 files gets 15 rounds and one of 200000 gets 5.
    // Each round runs each program once, so the samples at one index belong to the same round for
    // all programs, as the run-by-run ratios need.
    for (int run = 0; run < runs; ++run)
        for (std::size_t i = 0; i < programs.size(); ++i)
        {
            // Round 0 starts with the first program, round 1 with the second; in round 1 the last
            // step, i = 8 of nine programs, wraps to index 0.
            const auto& [name, command] =
                programs[(i + static_cast<std::size_t>(run)) % programs.size()];
            samples[name].push_back(measure(command, work + "/echo.out", env));
        }
    for (const auto& [name, command] : programs)
    {
        const Sample m = median(samples[name]);
        rows.push_back({files, transport, name, m});
        // Keeps the blank: "lumclient --move -q" gives " -q", which completes "minimal" to
        // "minimal -q" below. A program whose mode had no such partner would silently get an empty
        // list, because operator[] inserts a missing key.
        const std::string mode = name.substr(name.rfind(' '));
        const auto& floor = samples["minimal" + mode];
        const auto& design = samples["minimal+design" + mode];
        const auto& designFloor = samples["floor" + mode];
        const bool isClient = name.rfind("lumclient", 0) == 0;
        // The minimal loops are the references themselves, so their ratio columns stay blank; the
        // floor is compared with them, and only the client is compared with the floor.
        const bool isMeasured = isClient || name.rfind("floor", 0) == 0;
        // The lambda below uses this reference instead of name, a structured binding, which
        // lambdas may not capture before C++20.
        const std::vector<Sample>& own = samples[name];
        auto ratio = [&](bool shown, const std::vector<Sample>& under, double Sample::*field)
        { return shown ? fixed(pairedRatio(own, under, field).median, 3) : std::string(); };
        // CPU is shown in microseconds per file: 1 s over 20000 files is 50. The column widths
        // must match the heading that designSeries prints.
        std::printf("%-8zu %-9s %-19s %9.0f  %11.2f  %7ld  %10s  %9s  %13s  %12s\n", files,
                    transport.c_str(), name.c_str(), static_cast<double>(files) / m.wall,
                    m.cpu / static_cast<double>(files) * 1e6, m.peakKB,
                    ratio(isMeasured, floor, &Sample::wall).c_str(),
                    ratio(isMeasured, floor, &Sample::cpu).c_str(),
                    ratio(isMeasured, design, &Sample::wall).c_str(),
                    ratio(isClient, designFloor, &Sample::wall).c_str());
    }
    const std::string where = transport + " " + std::to_string(files) + " files: ";
    verdicts.ratioAtMost(where + "lumclient -q wall / minimal -q",
                         pairedRatio(samples["lumclient -q"], samples["minimal -q"], &Sample::wall),
                         1.10);
    verdicts.ratioAtMost(where + "lumclient -q cpu / minimal -q",
                         pairedRatio(samples["lumclient -q"], samples["minimal -q"], &Sample::cpu),
                         1.25);
    // Judges wall and CPU in turn through a pointer to member, both against plain lumclient -q
    // rather than the minimal loop, with 3% allowed.
    for (double Sample::*field : {&Sample::wall, &Sample::cpu})
        verdicts.ratioAtMost(
            where + "lumclient --move -q " + (field == &Sample::wall ? "wall" : "cpu") +
                " / lumclient -q",
            pairedRatio(samples["lumclient --move -q"], samples["lumclient -q"], field), 1.03);
    verdicts.ratioAtMost(
        where + "lumclient echo wall / minimal echo",
        pairedRatio(samples["lumclient echo"], samples["minimal echo"], &Sample::wall), 1.20);
    // What the design itself costs: the floor against the same limits, for reference.
    floorNote("floor -q wall / minimal -q",
              pairedRatio(samples["floor -q"], samples["minimal -q"], &Sample::wall), 1.10);
    floorNote("floor echo wall / minimal echo",
              pairedRatio(samples["floor echo"], samples["minimal echo"], &Sample::wall), 1.20);
}

// Checks that memory stays flat and time grows in step with the tree, by comparing the two last
// sizes of each transport; with the default sizes that is 200000 files against 20000.
void designScaling(const Settings& settings, const std::vector<Row>& rows, Verdicts& verdicts)
{
    std::cout << "\nScaling (lumclient -q):\n";
    for (const std::string& transport : settings.transports)
    {
        // Pointers into rows, valid because rows is not changed here.
        std::vector<const Row*> client;
        for (const Row& row : rows)
            if (row.program == "lumclient -q" && row.transport == transport)
                client.push_back(&row);
        // One size leaves nothing to compare, so the transport gets no scaling verdict.
        if (client.size() < 2)
            continue;
        const Row& mid = *client[client.size() - 2];
        const Row& last = *client.back();
        // Total peaks, not divided by files: 10900 KB against 10000 KB is 1.09 and meets the
        // limit, however much larger the tree.
        verdicts.atMost(
            transport + ": peak memory " + std::to_string(last.files) + " / " +
                std::to_string(mid.files) + " files",
            static_cast<double>(last.median.peakKB) / static_cast<double>(mid.median.peakKB), 1.10);
        // Each wall time is divided by its own file count: 11 s for 200000 files is 55 us, 1 s for
        // 20000 is 50 us, and the ratio 1.10 is met.
        verdicts.atMost(transport + ": wall per file " + std::to_string(last.files) + " / " +
                            std::to_string(mid.files) + " files",
                        (last.median.wall / static_cast<double>(last.files)) /
                            (mid.median.wall / static_cast<double>(mid.files)),
                        1.25);
    }
}

/// The server must not be the bottleneck: four minimal loops at once against one server.
void designCapacity(const std::string& work)
{
    // A fixed size and a tree of its own, whatever --sizes says. The result is printed for
    // information and not judged.
    const std::size_t files = 20000;
    const std::string tree = work + "/capacity";
    makeTree(tree, files);
    support::StandInProcess server(work, "capacity", "unix", designServer, serverCpu());
    const double wall = loopsAtOnce(4, server.address(), tree, work + "/capacity");
    // Each of the four loops scans the whole tree, so 80000 requests in 10 s print as 8000
    // requests/s. The number format set here stays in force on std::cout.
    std::cout << "\nServer capacity: 4 clients at once answered " << std::fixed
              << std::setprecision(0) << 4 * static_cast<double>(files) / wall
              << " requests/s in all\n";
    removeTree(tree);
}

void designSeries(const Settings& settings, const std::string& work, Verdicts& verdicts)
{
    // The threefold runs and the 100 000 stated here repeat the rule in designGroup; change both
    // together.
    std::cout << "lumbench: " << settings.runs << " runs each (three times as many below 100 000 "
              << "files), medians; files/s, CPU "
              << "(user+system) per file, peak resident memory\n\n";
    std::cout << "ratios: medians of run-by-run ratios (each run against the reference's run of "
                 "the same round), against the minimal loop; then wall against the minimal loop "
                 "that also makes the design's calls, and against the floor (those calls, the "
                 "client's libraries, Poco's glob and directory iterator)\n\n";
    std::cout << "files    transport program              files/s  cpu us/file  peak KB  "
                 "wall ratio  cpu ratio  wall / design  wall / floor\n";
    // Collects the rows of all sizes and transports; the scaling checks and the plot can only
    // follow once the loop below has finished.
    std::vector<Row> rows;
    for (std::size_t files : settings.sizes)
    {
        makeTree(work + "/tree" + std::to_string(files), files);
        for (const std::string& transport : settings.transports)
            designGroup(settings, work, files, transport, verdicts, rows);
        // Removed before the next size is made, so only one of these trees takes up disk space at
        // a time.
        removeTree(work + "/tree" + std::to_string(files));
    }
    designScaling(settings, rows, verdicts);
    designCapacity(work);
    writeSvg(settings.svg, rows, settings.sizes);
    std::cout << "\nPlot: " << settings.svg << "\n";
}

} // namespace

// Exits with 2 for a bad command line, through usage().
int main(int argc, char** argv)
{
    const Settings settings = parse(argc, argv);
    // Line by line, so that a run of half an hour shows its progress in a log file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const support::TempDir scratch("lumbench");
    const std::string work = scratch.path();
    // Comes before the series, which ask serverCpu() where to put their servers.
    choosePinning(settings.pin);
    if (clientCpu() >= 0)
        std::cout << "client on CPU " << clientCpu() << ", server on CPU " << serverCpu() << "\n";
    Verdicts verdicts;
    // The order here is the order of running, whatever order --series gives, and a series named
    // twice runs once. The lambdas hold references to main's locals, which outlive the table.
    const std::vector<std::pair<std::string, std::function<void()>>> series = {
        {"design", [&] { designSeries(settings, work, verdicts); }},
        {"jobs", [&] { JobsSeries(settings, work, verdicts).run(); }},
        {"fast", [&] { FastSeries(settings, work, verdicts).run(); }},
        {"faults", [&] { FaultsSeries(settings, work, verdicts).run(); }},
        {"slow", [&] { SlowFileSeries(settings, work, verdicts).run(); }},
        {"outage", [&] { OutageSeries(settings, work, verdicts).run(); }},
        {"flight", [&] { FlightSeries(settings, work, verdicts).run(); }},
        {"fleet", [&] { FleetSeries(settings, work, verdicts).run(); }},
    };
    for (const auto& [name, run] : series)
    {
        if (!settings.hasSeries(name))
            continue;
        // Must precede run(), so that the verdicts that follow, a failure included, are filed
        // under this series.
        verdicts.series(name);
        // A series that cannot go on says why; the others still run.
        try
        {
            run();
        }
        catch (const std::exception& e)
        {
            // A recorded failure makes the exit status 1 even without --check.
            verdicts.failed(name + " series", e.what());
        }
    }
    // Written after the loop, so the table also holds the failures of series that stopped early.
    if (!settings.verdicts.empty())
        verdicts.write(settings.verdicts);
    // A failure takes precedence over a missed target, since targets may then have gone
    // unmeasured.
    std::cout << (verdicts.anyFailed() ? "\nSome measurements FAILED.\n"
                  : verdicts.allMet()  ? "\nAll targets met.\n"
                                       : "\nSome targets missed.\n");
    // Missed targets alone give 1 only under --check; without it they are reported and the status
    // stays 0.
    return verdicts.anyFailed() || (settings.check && !verdicts.allMet()) ? 1 : 0;
}
