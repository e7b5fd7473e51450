/*
 * Takes a group of cases through their rounds and leaves the results in the cases themselves. Each
 * run starts a server, lets the client work through the tree, stops the server and adds its
 * counters to the case's totals. The first run of a case with a time budget may lower its number
 * of runs. Once all rounds are over, the requests the servers counted are held against the number
 * of samples taken.
 */
#include "Rounds.h"

#include "ThreadAffinity.h"

#include <algorithm>

namespace bench
{

Rounds::Rounds(const std::string& work, Verdicts& verdicts) : Work(work), Judge(verdicts)
{
}

void Rounds::run(std::vector<Case>& cases) const
{
    // Taken before any run; a case whose runs shrink later is passed over by the test in the loop.
    int rounds = 0;
    for (const Case& c : cases)
        rounds = std::max(rounds, c.runs);
    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < cases.size(); ++i)
        {
            // Three cases run as 0 1 2, then 1 2 0, then 2 0 1.
            Case& c = cases[(i + static_cast<std::size_t>(round)) % cases.size()];
            if (round < c.runs)
                runOnce(c);
        }
    for (const Case& c : cases)
        checkRequests(c);
}

void Rounds::runOnce(Case& c) const
{
    const std::unique_ptr<support::StandInProcess> server = startServer(c);
    c.samples.push_back(runClient(c, *server));
    // The server's counters are read after it has stopped, when they are final.
    server->stop();
    c.peakConnections = std::max(c.peakConnections, server->peakConnections());
    c.requests += server->requestsReceived();
    c.faults += server->faults();
    c.serverCpu += server->cpu();
    // A budget of 30 s and a first run of 8 s leave 3 runs. A budget of 0 sets no limit.
    if (c.samples.size() == 1 && c.budgetSeconds > 0)
        c.runs = std::clamp(static_cast<int>(c.budgetSeconds / c.samples.front().wall), 1, c.runs);
}

std::unique_ptr<support::StandInProcess> Rounds::startServer(const Case& c) const
{
    // Held until the return, as a child process inherits the affinity of the thread that starts
    // it.
    const ThreadAffinity onServerCpus(c.serverCpus);
    return std::make_unique<support::StandInProcess>(
        Work, "run", c.transport, c.standInOptions(c.samples.size() + 1),
        c.serverCpus.empty() ? serverCpu() : support::StandInProcess::AnyCpu);
}

Sample Rounds::runClient(const Case& c, const support::StandInProcess& server) const
{
    const ThreadAffinity onClientCpus(c.clientCpus);
    const bool pinned = c.clientCpus.empty();
    const std::string echo = Work + "/run.out";
    // Loops take precedence over jobs, and without loops a jobs count of 0 selects the minimal
    // program.
    if (c.loops > 0)
        return {loopsAtOnce(c.loops, server.address(), c.tree, echo, pinned)};
    if (c.jobs == 0)
        return measure({MINIMAL_BIN, "-q", server.address(), c.tree}, echo, {}, pinned);
    return measure(
        {LUMCLIENT_BIN, "-q", "scan:" + c.tree + "/*"}, echo,
        {"LUMCLIENT_CONFIG=" + server.config(), "LUMCLIENT_JOBS=" + std::to_string(c.jobs)},
        pinned);
}

void Rounds::checkRequests(const Case& c) const
{
    // A client that cannot reach its server still exits 0, having retried every file; each
    // fault may cost one request more.
    const auto expected = static_cast<std::size_t>(c.filesPerRun()) * c.samples.size();
    // With 2000 files a run, 5 samples and 12 faults, 10000 to 10012 requests pass.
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
