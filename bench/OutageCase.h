#ifndef BENCH_OUTAGECASE_INCLUDED
#define BENCH_OUTAGECASE_INCLUDED

#include "Harness.h"

#include <cstddef>
#include <string>
#include <vector>

namespace bench
{

/// One client of the outage series, LUMCLIENT_JOBS=jobs over one transport: its timed runs
/// without and with the outage, round by round, and the connects of its traced run.
struct OutageCase
{
    std::size_t jobs = 0;
    std::string tree;
    std::size_t files = 0; // in tree
    std::string transport;
    int runs = 1; // of each kind, without and with
    std::vector<Sample> without;
    std::vector<Sample> with;
    std::vector<double> linesWithout; // on stderr, run by run
    std::vector<double> linesWith;
    /// The restarted server's peak of connections, run by run.
    std::vector<double> peaks;
    /// The first wrong report of any run, empty when every run reported every file once.
    std::string problem;
    /// The traced run's connects to the server's address from the kill to the restart: all,
    /// the most in any one second (a sliding second), and the seconds between the two;
    /// traced: whether that run was made.
    bool traced = false;
    std::size_t connects = 0;
    std::size_t mostInASecond = 0;
    double window = 0;

    std::string name() const { return "lumclient -s n=" + std::to_string(jobs); }
    /// Run by run: the seconds the outage adds.
    std::vector<double> added() const;
    /// The restarted server's peak of connections in the run that had the fewest.
    double leastPeak() const;

    static void printHeading();
    void printRow() const;
};

} // namespace bench

#endif
