/*
 * Times the same walk twice for each transport, once with every scan equally quick and once with a
 * single file answered late, and shows the difference in seconds. The tree and the script that
 * slows the file are made once and shared by the transports. Rounds does the running and fills in
 * the samples, which group() then prints, checks for plausibility and compares.
 */
#include "SlowFileSeries.h"

#include "Case.h"
#include "ServerModes.h"

#include <algorithm>
#include <fstream>
#include <iostream>

namespace bench
{

namespace
{

constexpr std::size_t jobs = 16;

} // namespace

SlowFileSeries::SlowFileSeries(const Settings& settings, const std::string& work,
                               Verdicts& verdicts)
    : Options(settings), Work(work), Judge(verdicts), Runner(work, verdicts)
{
}

void SlowFileSeries::run()
{
    const std::string tree = Work + "/slow" + std::to_string(Options.slowSize);
    // A file from the middle of the numbering, so 10000 of 20000.
    const std::string slowFile = treeFile(tree, Options.slowSize / 2);
    std::cout << "\nOne slow file: lumclient -q n=" << jobs << " against the stand-in with a scan "
              << "time of " << scanTimeMs << " ms on " << scanWorkers << " workers, over "
              << Options.slowSize << " files, with one of them (" << slowFile << ") answered "
              << Options.slowMs << " ms late, and without; a fresh server every run\n";
    makeTree(tree, Options.slowSize);
    // Written before any group runs, as the servers get its path on their command line.
    const std::string script = writeScript(slowFile);
    for (const std::string& transport : Options.transports)
        group(tree, script, transport);
    removeTree(tree);
}

std::string SlowFileSeries::writeScript(const std::string& path) const
{
    // The first chunk at once, the second after the gap: the reply is OK, late.
    const std::string script = Work + "/slow.script";
    std::ofstream(script) << "scan:" << path << "\t0\tchunks\t" << Options.slowMs << "\tO\tK\n";
    return script;
}

void SlowFileSeries::group(const std::string& tree, const std::string& script,
                           const std::string& transport)
{
    // Both cases are set up alike, so that the script is the only difference between them; the
    // first stays the plain one.
    std::vector<Case> cases(2);
    for (Case& c : cases)
    {
        c.name = "lumclient -q n=" + std::to_string(jobs);
        c.jobs = jobs;
        c.tree = tree;
        c.files = Options.slowSize;
        c.transport = transport;
        c.serverOptions = scanTimeServer();
        c.runs = Options.runs;
    }
    Case& slow = cases[1];
    slow.name += ", one slow file";
    // Added to the scan time options rather than replacing them: the other files still take their
    // 2 ms.
    slow.serverOptions.insert(slow.serverOptions.end(), {"--script", script});
    Runner.run(cases);
    Case::printHeading("program, scan " + std::to_string(scanTimeMs) + " ms");
    for (const Case& c : cases)
        c.printRow();
    const double gap = static_cast<double>(Options.slowMs) / 1000.0;
    const std::string where = transport + " " + std::to_string(Options.slowSize) + " files: ";
    // Needs at least one sample, as the smallest is dereferenced at once.
    const double quickest =
        std::min_element(slow.samples.begin(), slow.samples.end(),
                         [](const Sample& a, const Sample& b) { return a.wall < b.wall; })
            ->wall;
    // No run that waited for the slow reply can be shorter than its gap. With 5000 ms, a quickest
    // run of 4.2 s shows that the script did not take effect, and a cost worked out from it would
    // mean nothing.
    if (quickest < gap)
    {
        Judge.failed(where + slow.name, "a run took " + fixed(quickest, 3) + " s, less than the " +
                                            "slow file alone: its rule did not apply");
        return;
    }
    std::vector<double> costs;
    // Subtracts round by round, so the plain case must have at least as many samples: 11.5 s with
    // the slow file and 10.2 s without give 1.3 s.
    for (std::size_t i = 0; i < slow.samples.size(); ++i)
        costs.push_back(slow.samples[i].wall - cases[0].samples[i].wall);
    Judge.shown(where + "seconds one slow file adds", spread(costs),
                "; the file alone takes " + fixed(gap, 3) + " s; files/s " +
                    fixed(cases[0].medianRate(), 0) + " without it, " +
                    fixed(slow.medianRate(), 0) + " with it");
}

} // namespace bench
