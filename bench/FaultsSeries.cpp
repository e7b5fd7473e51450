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
// The retry rule's pause before a faulted file is asked again.
constexpr double pauseSeconds = 0.5;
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
        steps.push_back({files, manyJobs, files == Options.faultSizes.back()});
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
    Case c = Case::program(jobs, files, tree, transport, fastServer(workers));
    if (percent > 0)
        c.name += ", " + std::to_string(percent) + " % faults";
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
    const std::string where =
        transport + " " + std::to_string(files) + " files, n=" + std::to_string(jobs) + ": ";
    Judge.shown(where + "files/s with faults / without",
                pairedRatio(cases[0].samples, cases[1].samples, &Sample::wall));
    const int chain = pauseChain(files);
    showBound(where, median(cases[0].samples).wall, chain);
    const Ratio ofBound = shareOfBound(cases[0], cases[1], chain);
    if (judged)
        Judge.ratioAtLeast(where + "files/s with faults / the most the pause leaves", ofBound,
                           0.95);
    else
        Judge.shown(where + "files/s with faults / the most the pause leaves", ofBound);
}

int FaultsSeries::pauseChain(std::size_t files)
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
    return chain;
}

double FaultsSeries::bound(double wall, int chain)
{
    return wall / (wall + pauseSeconds * chain);
}

void FaultsSeries::showBound(const std::string& where, double wall, int chain) const
{
    Ratio ratio;
    ratio.median = ratio.low = ratio.high = bound(wall, chain);
    Judge.shown(where + "the most any client can get with the 500 ms pause", ratio,
                "; " + std::to_string(chain) + " pauses after a run of " + fixed(wall, 3) +
                    " s without faults");
}

Ratio FaultsSeries::shareOfBound(const Case& without, const Case& with, int chain)
{
    // Run by run: each run with faults against the bound of the run without of its round.
    std::vector<double> shares;
    for (std::size_t i = 0; i < without.samples.size() && i < with.samples.size(); ++i)
    {
        const double wall = without.samples[i].wall;
        shares.push_back(wall / with.samples[i].wall / bound(wall, chain));
    }
    return spread(shares);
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
