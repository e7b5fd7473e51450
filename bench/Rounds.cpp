#include "Rounds.h"

#include "support/StandInProcess.h"

#include <algorithm>

namespace bench
{

Rounds::Rounds(const std::string& work, Verdicts& verdicts) : Work(work), Judge(verdicts)
{
}

void Rounds::run(std::vector<Case>& cases) const
{
    int rounds = 0;
    for (const Case& c : cases)
        rounds = std::max(rounds, c.runs);
    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < cases.size(); ++i)
        {
            Case& c = cases[(i + static_cast<std::size_t>(round)) % cases.size()];
            if (round < c.runs)
                runOnce(c);
        }
    for (const Case& c : cases)
        checkRequests(c);
}

void Rounds::runOnce(Case& c) const
{
    support::StandInProcess server(Work, "run", c.transport, c.standInOptions(c.samples.size() + 1),
                                   c.pinned ? serverCpu() : support::StandInProcess::AnyCpu);
    const std::string echo = Work + "/run.out";
    if (c.loops > 0)
        c.samples.push_back({loopsAtOnce(c.loops, server.address(), c.tree, echo)});
    else if (c.jobs == 0)
        c.samples.push_back(
            measure({MINIMAL_BIN, "-q", server.address(), c.tree}, echo, {}, c.pinned));
    else
        c.samples.push_back(measure(
            {LUMCLIENT_BIN, "-q", "scan:" + c.tree + "/*"}, echo,
            {"LUMCLIENT_CONFIG=" + server.config(), "LUMCLIENT_JOBS=" + std::to_string(c.jobs)},
            c.pinned));
    server.stop();
    c.peakConnections = std::max(c.peakConnections, server.peakConnections());
    c.requests += server.requestsReceived();
    c.faults += server.faults();
    c.serverCpu += server.cpu();
    if (c.samples.size() == 1 && c.budgetSeconds > 0)
        c.runs = std::clamp(static_cast<int>(c.budgetSeconds / c.samples.front().wall), 1, c.runs);
}

void Rounds::checkRequests(const Case& c) const
{
    // A client that cannot reach its server still exits 0, having retried every file; each
    // fault may cost one request more.
    const auto expected = static_cast<std::size_t>(c.filesPerRun()) * c.samples.size();
    if (c.requests >= expected && c.requests <= expected + c.faults)
        return;
    Judge.failed(c.transport + " " + std::to_string(c.files) + " files, " + c.name,
                 "the servers saw " + std::to_string(c.requests) + " requests, not " +
                     std::to_string(expected) +
                     (c.faultPercent > 0 ? " to " + std::to_string(expected + c.faults) +
                                               " (with " + std::to_string(c.faults) + " faults)"
                                         : std::string()));
}

} // namespace bench
