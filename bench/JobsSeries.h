#ifndef BENCH_JOBSSERIES_INCLUDED
#define BENCH_JOBSSERIES_INCLUDED

#include "Case.h"
#include "Harness.h"
#include "Rounds.h"
#include "Settings.h"
#include "Verdicts.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench
{

/// lumclient -q with LUMCLIENT_JOBS at 1, 2, 4 ... against the stand-in with a scan time of
/// 2 ms on 8 workers; prints the tables, judges the targets and plots files per second against
/// the number of jobs.
class JobsSeries
{
public:
    JobsSeries(const Settings& settings, const std::string& work, Verdicts& verdicts);
    void run();

private:
    Case loopsCase(int loops, const std::string& transport) const;
    void delayedGroup(std::size_t files, const std::string& tree, const std::string& transport);
    /// capacity: the measured capacity's files per second.
    void printRow(std::size_t files, const Case& c, double capacity) const;
    void judgeDelayed(std::size_t files, const std::string& transport,
                      const std::vector<Case>& cases, const Case& capacity, const Case& floor);
    void judgeMemoryOverSizes();
    void writeSvg() const;

    const Settings& Options;
    const std::string Work;
    Verdicts& Judge;
    const Rounds Runner;
    std::string CapacityTree;
    std::size_t LoopFiles = 0; // the tree of each loop
    /// Every capacity run's requests per second, by transport.
    std::map<std::string, std::vector<double>> Capacity;
    /// Median files per second by (files, transport), then by jobs: the plot's lines.
    std::map<std::pair<std::size_t, std::string>, std::map<std::size_t, double>> Rates;
    /// Median peak KB by (transport, jobs), then by files.
    std::map<std::pair<std::string, std::size_t>, std::map<std::size_t, long>> PeakKB;
};

} // namespace bench

#endif
