/*
 * Boils the collected runs of one outage case down to a row of a fixed-width table: medians for
 * seconds and stderr lines, the least for peak connections, and the traced run's counts as they
 * stand. The heading and the row each spell out the column widths, so a width changed in one has
 * to change in the others.
 */
#include "OutageCase.h"

#include <algorithm>
#include <cstdio>

namespace bench
{

std::vector<double> OutageCase::added() const
{
    std::vector<double> seconds;
    // Pairs the runs by round and drops one without a partner: 12.5 s with and 10.1 s without give
    // 2.4.
    for (std::size_t i = 0; i < with.size() && i < without.size(); ++i)
        seconds.push_back(with[i].wall - without[i].wall);
    return seconds;
}

double OutageCase::leastPeak() const
{
    return peaks.empty() ? 0 : *std::min_element(peaks.begin(), peaks.end());
}

void OutageCase::printHeading()
{
    std::printf("\n%-8s %-9s %3s %4s  %9s  %9s  %9s  %12s  %12s  %9s  %8s  %11s  %10s\n", "files",
                "transport", "n", "runs", "s without", "s with", "s added", "stderr lines",
                "stderr lines", "peak conn", "connects", "most in 1 s", "connects/s");
    std::printf("%-8s %-9s %3s %4s  %9s  %9s  %9s  %12s  %12s  %9s  %8s  %11s  %10s\n", "", "", "",
                "", "", "", "", "without", "with", "restarted", "outage", "outage", "outage");
}

void OutageCase::printRow() const
{
    // No traced run, no connects to show.
    auto traceFigure = [&](const std::string& figure) { return traced ? figure : "-"; };
    // The window stays 0 until a traced run is counted; 30 connects over 2 s give 15.0.
    const double rate = window > 0 ? static_cast<double>(connects) / window : 0;
    std::printf(
        "%-8zu %-9s %3zu %4zu  %9.3f  %9.3f  %9.3f  %12.0f  %12.0f  %9.0f  %8s  %11s  "
        "%10s\n",
        files, transport.c_str(), jobs, with.size(), median(without).wall, median(with).wall,
        spread(added()).median, spread(linesWithout).median, spread(linesWith).median, leastPeak(),
        traceFigure(std::to_string(connects)).c_str(),
        traceFigure(std::to_string(mostInASecond)).c_str(), traceFigure(fixed(rate, 1)).c_str());
}

} // namespace bench
