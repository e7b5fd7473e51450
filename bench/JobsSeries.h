#ifndef BENCH_JOBSSERIES_INCLUDED
#define BENCH_JOBSSERIES_INCLUDED

#include "Harness.h"
#include "Settings.h"
#include "Verdicts.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench
{

/// lumclient -q with LUMCLIENT_JOBS at 1, 2, 4 ... against the stand-in with a scan time of
/// 2 ms on 8 workers, and at 1 and 4 against the fast stand-in; prints the table, judges the
/// targets and plots files per second against the number of jobs.
class JobsSeries
{
public:
    JobsSeries(const Settings& settings, const std::string& work, Verdicts& verdicts);
    void run();

private:
    /// One program in a group. Every run gets a fresh server, so that no idle server shares
    /// the server's CPU and the peak is the program's own.
    struct Case
    {
        std::string name;
        std::size_t jobs = 0; // 0: the minimal loop
        /// Not a program but this many minimal loops at once, each one file at a time: with 16
        /// the server's capacity, with 8 the most any client with 8 files in flight can get.
        int loops = 0;
        std::string tree;
        std::string transport;
        bool delayed = false;
        int runs = 1;
        std::vector<Sample> samples;
        std::size_t peakConnections = 0; // over all runs
        std::size_t requests = 0;        // all runs together
        double serverCpu = 0;            // seconds, all runs together
    };

    Case loopsCase(int loops, const std::string& transport) const;
    void delayedGroup(std::size_t files, const std::string& tree, const std::string& transport);
    void fastGroup(std::size_t files, const std::string& tree, const std::string& transport);
    Case makeCase(std::size_t jobs, const std::string& tree, const std::string& transport,
                  bool delayed);
    void runOnce(Case& c);
    void runRounds(std::vector<Case>& cases);
    void printRow(std::size_t files, const Case& c, double capacity);
    /// What 8 minimal loops at once get of the capacity, and n = 8 of what they get.
    void showFloor(std::size_t files, const std::string& transport, const std::vector<Case>& cases,
                   const Case& capacity, const Case& floor);
    void judgeDelayed(std::size_t files, const std::string& transport,
                      const std::vector<Case>& cases, const Case& capacity);
    void judgeMemoryOverSizes();
    void writeSvg() const;

    const Settings& Options;
    const std::string Work;
    Verdicts& Judge;
    std::string CapacityTree;
    double CapacityRequests = 0; // in one capacity run
    std::size_t LoopFiles = 0;   // the tree of each loop
    /// Every capacity run's requests per second, by transport.
    std::map<std::string, std::vector<double>> Capacity;
    /// Median files per second by (files, transport), then by jobs: the plot's lines.
    std::map<std::pair<std::size_t, std::string>, std::map<std::size_t, double>> Rates;
    /// Median peak KB by (transport, jobs), then by files.
    std::map<std::pair<std::string, std::size_t>, std::map<std::size_t, long>> PeakKB;
};

} // namespace bench

#endif
