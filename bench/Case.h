#ifndef BENCH_CASE_INCLUDED
#define BENCH_CASE_INCLUDED

#include "Harness.h"

#include <cstddef>
#include <string>
#include <vector>

namespace bench
{

/// One program of a group, run against a fresh stand-in every run, so that no idle server
/// shares the server's CPU and the server's figures are the program's own.
struct Case
{
    std::string name;
    std::size_t jobs = 0; // LUMCLIENT_JOBS for lumclient -q; 0: the minimal loop
    /// Not a program but this many minimal loops at once over tree, each one file at a time.
    int loops = 0;
    std::string tree;
    std::size_t files = 0; // in tree
    std::string transport;
    std::vector<std::string> serverOptions;
    /// Client and server each on a CPU of their own; a server of several workers, and a client
    /// with files in flight against it, need CPUs enough for their threads and run unpinned.
    bool pinned = true;
    /// The stand-in's --faults; each run gets its own --fault-seed, the run's number.
    int faultPercent = 0;
    int runs = 1;
    /// When above 0, a case whose first run took long gets as many runs as fit in this many
    /// seconds, and at least one.
    double budgetSeconds = 0;
    std::vector<Sample> samples;
    std::size_t peakConnections = 0; // over all runs
    std::size_t requests = 0;        // all runs together
    std::size_t faults = 0;          // all runs together
    double serverCpu = 0;            // seconds, all runs together

    /// The files one run asks about, all loops together.
    double filesPerRun() const
    {
        return static_cast<double>(files) * static_cast<double>(loops > 0 ? loops : 1);
    }
    /// What the stand-in is started with for run number run (from 1).
    std::vector<std::string> standInOptions(std::size_t run) const;
    /// Files per second in one of its runs.
    double rate(const Sample& sample) const { return filesPerRun() / sample.wall; }
    /// Files per second over its median run.
    double medianRate() const { return rate(median(samples)); }

    /// The heading of printRow's columns, the program's headed by what.
    static void printHeading(const std::string& what);
    /// files/s, CPU per file, peak memory and connections, and the server's requests and
    /// faults per run.
    void printRow() const;
};

} // namespace bench

#endif
