#include "FaultsSeries.h"

#include "ServerModes.h"

#include "support/StandInProcess.h"

#include <exception>
#include <iostream>

namespace bench
{

namespace
{

constexpr int faultPercent = 2;
constexpr int workers = 4;
constexpr std::size_t manyJobs = 16;
// A faulted file waits before it is asked again: the runs with faults can take minutes, so a
// case gets as many rounds as fit in this many seconds, and at least one.
constexpr double budgetSeconds = 60;

} // namespace

FaultsSeries::FaultsSeries(const Settings& settings, const std::string& work, Verdicts& verdicts)
    : Options(settings), Work(work), Judge(verdicts), Runner(work, verdicts)
{
}

void FaultsSeries::run()
{
    std::cout << "\nFaults: lumclient -q against the fast stand-in on " << workers
              << " workers, without faults and with " << faultPercent
              << " % of the scan exchanges faulted at random (reset, closed without a reply, or "
                 "an error reply; a seed of its own each run), a fresh server every run; about "
              << budgetSeconds << " s of runs each case, at least one\n";
    if (!serverFaults())
        return;
    struct Step
    {
        std::size_t files;
        std::size_t jobs;
        bool judged;
    };
    std::vector<Step> steps = {{Options.faultOneJobSize, 1, false}};
    for (std::size_t files : Options.faultSizes)
        steps.push_back({files, manyJobs, steps.size() == 1});
    for (const Step& step : steps)
    {
        const std::string tree = Work + "/faults" + std::to_string(step.files);
        makeTree(tree, step.files);
        for (const std::string& transport : Options.transports)
            group(step.files, tree, transport, step.jobs, step.judged);
        removeTree(tree);
    }
}

bool FaultsSeries::serverFaults()
{
    try
    {
        support::StandInProcess probe(Work, "probe", "unix",
                                      makeCase(0, "", "unix", 1, faultPercent).standInOptions(1));
        return true;
    }
    catch (const std::exception& e)
    {
        Judge.failed("faults series",
                     std::string("the stand-in would not start with its fault options: ") +
                         e.what() + "; nothing measured");
        return false;
    }
}

Case FaultsSeries::makeCase(std::size_t files, const std::string& tree,
                            const std::string& transport, std::size_t jobs, int percent) const
{
    Case c;
    c.name = "lumclient -q n=" + std::to_string(jobs) +
             (percent > 0 ? ", " + std::to_string(percent) + " % faults" : "");
    c.jobs = jobs;
    c.tree = tree;
    c.files = files;
    c.transport = transport;
    c.serverOptions = fastServer(workers);
    c.faultPercent = percent;
    c.runs = Options.runs;
    c.budgetSeconds = budgetSeconds;
    return c;
}

void FaultsSeries::group(std::size_t files, const std::string& tree, const std::string& transport,
                         std::size_t jobs, bool judged)
{
    std::vector<Case> cases = {makeCase(files, tree, transport, jobs, 0),
                               makeCase(files, tree, transport, jobs, faultPercent)};
    Runner.run(cases);
    Case::printHeading("program, fast " + std::to_string(workers) + " workers");
    for (const Case& c : cases)
        c.printRow();
    checkFaults(cases[1]);
    const std::string what = transport + " " + std::to_string(files) +
                             " files, n=" + std::to_string(jobs) +
                             ": files/s with faults / without";
    const Ratio ratio = pairedRatio(cases[0].samples, cases[1].samples, &Sample::wall);
    if (judged)
        Judge.ratioAtLeast(what, ratio, 0.80);
    else
        Judge.shown(what, ratio);
    showBound(files, transport, jobs, median(cases[0].samples).wall);
}

void FaultsSeries::showBound(std::size_t files, const std::string& transport, std::size_t jobs,
                             double wall)
{
    // A faulted file is asked again 500 ms later, and that attempt may be faulted too: once a
    // run is likely to hold a file faulted k times, no client that keeps the pause can end
    // sooner than k pauses after that file's start, and the tree's last files start at the
    // end of a run without faults.
    const double share = faultPercent / 100.0;
    int chain = 0;
    for (double likely = static_cast<double>(files) * share; likely >= 1 && chain < 2;
         likely *= share)
        ++chain;
    const double bound = wall / (wall + 0.5 * chain);
    Ratio ratio;
    ratio.median = ratio.low = ratio.high = bound;
    Judge.shown(transport + " " + std::to_string(files) + " files, n=" + std::to_string(jobs) +
                    ": the most any client can get with the 500 ms pause",
                ratio,
                "; " + std::to_string(chain) + " pauses after a run of " + fixed(wall, 3) +
                    " s without faults");
}

void FaultsSeries::checkFaults(const Case& c)
{
    // Too few exchanges and a run may by chance fault none.
    const double expected =
        c.filesPerRun() * static_cast<double>(c.samples.size()) * c.faultPercent / 100.0;
    if (c.faults == 0 && expected >= 20)
        Judge.failed(c.transport + " " + std::to_string(c.files) + " files, " + c.name,
                     "the stand-in reported no faults (no line 'faults N' in its --stats)");
}

} // namespace bench
