/*
 * Sets up a benchmark case, derives the server options of each of its runs and turns its results
 * into ratios and table rows. The samples and totals are filled in between, when the case is run,
 * so printRow and shareOf make sense only afterwards.
 */
#include "Case.h"

#include <cstdio>

namespace bench
{

Case Case::program(std::size_t jobs, std::size_t files, const std::string& tree,
                   const std::string& transport, const std::vector<std::string>& server)
{
    Case c;
    c.name = jobs == 0 ? "minimal -q" : "lumclient -q n=" + std::to_string(jobs);
    c.jobs = jobs;
    c.tree = tree;
    c.files = files;
    c.transport = transport;
    c.serverOptions = server;
    return c;
}

std::vector<std::string> Case::standInOptions(std::size_t run) const
{
    std::vector<std::string> options = serverOptions;
    // The run number as seed gives each run its own faults; without faults neither option is
    // passed.
    if (faultPercent > 0)
        options.insert(options.end(), {"--faults", std::to_string(faultPercent), "--fault-seed",
                                       std::to_string(run)});
    return options;
}

Ratio Case::shareOf(const Case& reference) const
{
    std::vector<double> shares;
    // Samples with the same index are compared, 900 files/s against 1000 giving 0.9; a longer
    // list's surplus is left out.
    for (std::size_t i = 0; i < samples.size() && i < reference.samples.size(); ++i)
        shares.push_back(rate(samples[i]) / reference.rate(reference.samples[i]));
    return spread(shares);
}

const Case* withJobs(const std::vector<Case>& cases, std::size_t jobs)
{
    // A capacity case has jobs 0 too; the test of loops keeps it from passing for the minimal
    // loop.
    for (const Case& c : cases)
        if (c.loops == 0 && c.jobs == jobs)
            return &c;
    return nullptr;
}

void Case::printHeading(const std::string& what)
{
    std::printf("\n%-8s %-9s %-34s %4s  %8s  %11s  %7s  %9s  %12s  %10s\n", "files", "transport",
                what.c_str(), "runs", "files/s", "cpu us/file", "peak KB", "peak conn",
                "requests/run", "faults/run");
}

void Case::printRow() const
{
    const Sample m = median(samples);
    const auto runCount = static_cast<double>(samples.size());
    std::printf("%-8zu %-9s %-34s %4zu  %8.0f  %11.2f  %7ld  %9zu  %12.0f  %10.1f\n", files,
                transport.c_str(), name.c_str(), samples.size(), rate(m),
                m.cpu / static_cast<double>(files) * 1e6, m.peakKB, peakConnections,
                static_cast<double>(requests) / runCount, static_cast<double>(faults) / runCount);
}

} // namespace bench
