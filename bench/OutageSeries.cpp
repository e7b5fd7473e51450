/*
 * Measures, for each transport, a client with one job and one with many, with and without the
 * server being killed in mid-scan. A group fills two cases: the timed rounds come first, then one
 * traced run per case if strace works, then the table and the verdicts. Every run goes through
 * runOnce, which starts a server, runs the client, adds the figures to the case and checks the
 * client's report. All runs write to the same output files in the work directory, so they have to
 * follow one another and each must read its results before the next starts.
 */
#include "OutageSeries.h"

#include "EchoReport.h"
#include "ServerModes.h"
#include "ServerOutage.h"

#include "support/FileText.h"
#include "support/StandInProcess.h"

#include <algorithm>
#include <iostream>
#include <unistd.h>

namespace bench
{

namespace
{

constexpr std::size_t manyJobs = 16;
constexpr double pauseSeconds = 2;
// n=1 takes about a minute over 20 000 files: a case gets as many rounds as its longer run
// fits in this many seconds, and at least one.
constexpr double budgetSeconds = 60;

// Counts newline characters, so a last line without one is left out. A double, as the medians are
// taken over doubles.
double lineCount(const std::string& text)
{
    return static_cast<double>(std::count(text.begin(), text.end(), '\n'));
}

/// The most of times (sorted) in any span of width: a sliding window, so that where the
/// seconds start does not split a burst.
std::size_t mostWithin(const std::vector<support::ConnectTrace::Time>& times,
                       support::ConnectTrace::Time width)
{
    std::size_t most = 0;
    // The span is half open, since lower_bound stops at the first time not below first + width.
    // With a width of 1 s, the times 0.0, 0.5 and 1.0 give 2: the connect at exactly 1.0 falls
    // outside the span that starts at 0.0.
    for (auto first = times.begin(); first != times.end(); ++first)
        most = std::max(most, static_cast<std::size_t>(
                                  std::lower_bound(first, times.end(), *first + width) - first));
    return most;
}

} // namespace

OutageSeries::OutageSeries(const Settings& settings, const std::string& work, Verdicts& verdicts)
    : Options(settings), Work(work), Judge(verdicts), Trace(work + "/connects.trace")
{
}

void OutageSeries::run()
{
    std::cout << "\nOutage: lumclient -s (echo to a file) with n=1 and n=" << manyJobs
              << " against the stand-in with a scan time of " << scanTimeMs << " ms on "
              << scanWorkers << " workers, over " << Options.outageSize
              << " files; each case without an outage, and with the server killed (SIGKILL) once "
                 "a third of the files are reported and started again on the same address "
              << pauseSeconds
              << " s later; a fresh server every run; as many rounds as the longer run of a case "
                 "fits in about "
              << budgetSeconds
              << " s, at least one; connects to the server's address counted in an extra run "
                 "under strace, from the kill to the restart\n";
    // Asked once, before any group: the reason is kept, so that group() skips the traced runs
    // while the timed ones go on, and the failure is recorded once rather than for each transport.
    TraceUnavailable = Trace.unavailable();
    if (!TraceUnavailable.empty())
        Judge.failed("outage series: connects during the outage",
                     TraceUnavailable + "; not counted, the rest is measured");
    const std::string tree = Work + "/outage" + std::to_string(Options.outageSize);
    makeTree(tree, Options.outageSize);
    for (const std::string& transport : Options.transports)
        group(tree, transport);
    removeTree(tree);
}

void OutageSeries::group(const std::string& tree, const std::string& transport)
{
    // The order counts: judge() takes the first case as n=1 and the last as the one with many
    // jobs.
    std::vector<OutageCase> cases(2);
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        OutageCase& c = cases[i];
        c.jobs = i == 0 ? 1 : manyJobs;
        c.tree = tree;
        c.files = Options.outageSize;
        c.transport = transport;
        c.runs = Options.runs;
    }
    timeRounds(cases);
    // Traced only after all timed rounds, once a case, so that strace's slowdown stays out of the
    // wall times.
    for (OutageCase& c : cases)
        if (TraceUnavailable.empty())
            runOnce(c, Run::Traced);
    OutageCase::printHeading();
    for (const OutageCase& c : cases)
        c.printRow();
    judge(cases);
}

void OutageSeries::timeRounds(std::vector<OutageCase>& cases)
{
    // The slots point into cases, which must not grow or be reordered while the rounds run.
    std::vector<std::pair<OutageCase*, Run>> slots;
    for (OutageCase& c : cases)
        slots.insert(slots.end(), {{&c, Run::Without}, {&c, Run::With}});
    for (int round = 0; round < Options.runs; ++round)
        for (std::size_t i = 0; i < slots.size(); ++i)
        {
            // Four slots run as 0 1 2 3 in round 0, as 1 2 3 0 in round 1, and so on.
            const auto& [c, kind] = slots[(i + static_cast<std::size_t>(round)) % slots.size()];
            // A case that has used up its rounds drops out while the other goes on. Both of its
            // kinds share the one limit, so they end with equally many runs, which added() pairs
            // up.
            if (round >= c->runs)
                continue;
            runOnce(*c, kind);
            // Round 0 is not rotated, so this holds just once a case, right after its run with the
            // outage. The slower of the two runs sets the number of rounds: 25 s gives 60 / 25 =
            // 2, and 70 s gives 0, raised to 1.
            if (round == 0 && c->with.size() == 1 && c->without.size() == 1)
            {
                const double wall = std::max(c->with.front().wall, c->without.front().wall);
                c->runs = std::clamp(static_cast<int>(budgetSeconds / wall), 1, Options.runs);
            }
        }
}

void OutageSeries::runOnce(OutageCase& c, Run kind)
{
    support::StandInProcess server(Work, "outage", c.transport, scanTimeServer(), serverCpu());
    // The echo of the run before has to be removed before the client starts: the outage counts
    // lines from the start of this file, and old ones would bring the kill too early.
    const std::string out = Work + "/outage.out";
    const std::string err = Work + "/outage.err";
    ::unlink(out.c_str());
    const std::vector<std::string> command = {LUMCLIENT_BIN, "-s", "scan:" + c.tree + "/*"};
    const std::vector<std::string> env = {"LUMCLIENT_CONFIG=" + server.config(),
                                          "LUMCLIENT_JOBS=" + std::to_string(c.jobs)};
    if (kind == Run::Without)
    {
        c.without.push_back(measure(command, out, env, true, err));
        c.linesWithout.push_back(lineCount(support::readFile(err)));
    }
    else
    {
        // The traced run is not timed and runs unpinned: strace stops the client at every
        // connect.
        const bool traced = kind == Run::Traced;
        // Declared after server and so destroyed before it: its thread is joined while the server
        // still exists, even if measure() throws. The division rounds down, so 20000 files mean a
        // kill after 6666 lines.
        ServerOutage outage(server, out, c.files / 3, pauseSeconds);
        const Sample sample =
            measure(traced ? Trace.wrap(command) : command, out, env, !traced, err);
        // Has to come before the figures are read: it joins the thread that writes the kill and
        // restart times, and the peak is known once the restarted server has stopped. If it
        // throws, this run adds no figures.
        outage.finish();
        if (traced)
            countConnects(c, Trace.times(server.address()), outage);
        else
        {
            c.with.push_back(sample);
            c.linesWith.push_back(lineCount(support::readFile(err)));
            c.peaks.push_back(static_cast<double>(server.peakConnections()));
        }
    }
    // Checked for every kind of run, the traced one included; a later problem does not replace the
    // first.
    const std::string problem = EchoReport(support::readFile(out), c.tree, c.files).problem();
    if (c.problem.empty() && !problem.empty())
        c.problem = problem;
}

void OutageSeries::countConnects(OutageCase& c, std::vector<support::ConnectTrace::Time> times,
                                 const ServerOutage& outage)
{
    using support::ConnectTrace;
    // Brings the outage's times to the unit of the trace, counted from the same epoch, so that the
    // two can be compared directly.
    const auto since = [](std::chrono::system_clock::time_point time)
    { return std::chrono::duration_cast<ConnectTrace::Time>(time.time_since_epoch()); };
    const ConnectTrace::Time killed = since(outage.killedAt());
    const ConnectTrace::Time restarted = since(outage.restartedAt());
    // Connects at the very moment of the kill or the restart are kept; those before and after
    // belong to a server that was up.
    times.erase(std::remove_if(times.begin(), times.end(),
                               [&](ConnectTrace::Time time)
                               { return time < killed || time > restarted; }),
                times.end());
    // mostWithin() searches by halves and needs the times in order.
    std::sort(times.begin(), times.end());
    c.connects = times.size();
    c.mostInASecond = mostWithin(times, std::chrono::seconds(1));
    // The pause plus the time the restart took, so a little over 2 s rather than exactly that.
    c.window = std::chrono::duration<double>(restarted - killed).count();
    c.traced = true;
}

void OutageSeries::judge(const std::vector<OutageCase>& cases)
{
    const OutageCase& one = cases.front();
    const OutageCase& many = cases.back();
    const std::string where = one.transport + " " + std::to_string(one.files) + " files, ";
    for (const OutageCase& c : cases)
        if (!c.problem.empty())
            Judge.failed(where + c.name(), "a report went wrong: " + c.problem);
    // The limit is 3 s: the 2 s the server is away and 1 s for the client to notice and catch up.
    // Only the case with many jobs is held to it.
    Judge.ratioAtMost(where + "n=" + std::to_string(many.jobs) + ": seconds the outage adds",
                      spread(many.added()), pauseSeconds + 1);
    for (const OutageCase& c : cases)
    {
        // With 8 workers this expects 1 connection for n=1 and 8 for n=16. The least of the runs
        // is compared, so a single run that falls short is enough to miss it.
        const auto expected = static_cast<double>(std::min<std::size_t>(c.jobs, scanWorkers));
        Judge.atLeast(where + "n=" + std::to_string(c.jobs) +
                          ": peak connections of the restarted server",
                      c.leastPeak(), expected,
                      "; min(n, " + std::to_string(scanWorkers) +
                          " workers): the stand-in serves at most one connection a worker; the "
                          "least of the runs");
    }
    // Skips a case without a traced run, whose zero would otherwise pass as a good result. The
    // limits are 2 connects for n=1 and 17 for n=16.
    for (const OutageCase& c : cases)
        if (c.traced)
            Judge.atMost(where + "n=" + std::to_string(c.jobs) +
                             ": connects in the busiest second of the outage",
                         static_cast<double>(c.mostInASecond), static_cast<double>(c.jobs + 1),
                         "; " + std::to_string(c.connects) + " in all over " + fixed(c.window, 3) +
                             " s");
    // The allowance grows with the jobs, one line for each: if n=1 writes a median of 3 lines,
    // n=16 may write 19.
    const double oneLines = spread(one.linesWith).median;
    Judge.atMost(where + "n=" + std::to_string(many.jobs) + ": stderr lines with the outage",
                 spread(many.linesWith).median, oneLines + static_cast<double>(many.jobs),
                 "; n=1's " + fixed(oneLines, 0) + " + n; medians of the runs");
}

} // namespace bench
