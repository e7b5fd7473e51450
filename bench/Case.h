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
    /// Client and server each on a CPU of their own (the other series' pinning) unless given
    /// sets of CPUs here: a server of several workers that answer at once, and a client with
    /// files in flight against it, need CPUs enough for their threads.
    std::vector<int> serverCpus;
    std::vector<int> clientCpus;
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

    /// lumclient -q with jobs files in flight (0: the minimal loop) over tree against a stand-in
    /// started with server, one run.
    static Case program(std::size_t jobs, std::size_t files, const std::string& tree,
                        const std::string& transport, const std::vector<std::string>& server);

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
    /// Its files per second against reference's, each run against the run of its own round.
    Ratio shareOf(const Case& reference) const;

    /// The heading of printRow's columns, the program's headed by what.
    static void printHeading(const std::string& what);
    /// files/s, CPU per file, peak memory and connections, and the server's requests and
    /// faults per run.
    void printRow() const;
};

/// The case of cases with LUMCLIENT_JOBS = jobs (0: the minimal loop), or nullptr.
const Case* withJobs(const std::vector<Case>& cases, std::size_t jobs);

} // namespace bench

#endif
