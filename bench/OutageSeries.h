#ifndef BENCH_OUTAGESERIES_INCLUDED
#define BENCH_OUTAGESERIES_INCLUDED

#include "OutageCase.h"
#include "ServerOutage.h"
#include "Settings.h"
#include "Verdicts.h"

#include "support/ConnectTrace.h"

#include <string>
#include <vector>

namespace bench
{

/// lumclient with one file and with 16 in flight against the stand-in with a scan time of 2 ms
/// on 8 workers, once without an outage and once with the server killed after a third of the
/// tree and started again on the same address 2 s later; judges what the outage costs in time,
/// the connections the restarted server gets, the connects made while it is away (counted in
/// an extra traced run) and the lines the client writes on stderr.
class OutageSeries
{
public:
    OutageSeries(const Settings& settings, const std::string& work, Verdicts& verdicts);
    void run();

private:
    enum class Run
    {
        Without,
        With,
        Traced // with the outage, the client under strace: not timed
    };

    void group(const std::string& tree, const std::string& transport);
    /// Each case's timed runs without and with the outage, interleaved in rotating order.
    void timeRounds(std::vector<OutageCase>& cases);
    /// One run against a fresh server; adds its figures to c.
    void runOnce(OutageCase& c, Run kind);
    /// The traced run's connects (times) from the kill to the restart.
    static void countConnects(OutageCase& c, std::vector<support::ConnectTrace::Time> times,
                              const ServerOutage& outage);
    void judge(const std::vector<OutageCase>& cases);

    const Settings& Options;
    const std::string Work;
    Verdicts& Judge;
    const support::ConnectTrace Trace;
    /// Why strace cannot count the connects here; empty when it can.
    std::string TraceUnavailable;
};

} // namespace bench

#endif
