#ifndef BENCH_HARNESS_INCLUDED
#define BENCH_HARNESS_INCLUDED

// What every benchmark series shares: the generated trees, the CPUs, timing one program run
// and the statistics over rounds.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace bench
{

struct Sample
{
    double wall = 0; // seconds
    double cpu = 0;  // user + system seconds
    long peakKB = 0; // maximum resident set
};

/// A ratio of two programs taken run by run: each run of one is set against the run of the
/// other in the same round, so a slow spell of the machine weighs on both alike.
struct Ratio
{
    double median = 0;
    double low = 0;  // first quartile
    double high = 0; // third quartile
};

/// A deterministic tree: groups of 50 files at depths 1 to 4, one file in 1000 infected.
void makeTree(const std::string& root, std::size_t files);
/// The path of the tree's file number index (from 0), as the client's walk names it.
std::string treeFile(const std::string& root, std::size_t index);
void removeTree(const std::string& root);
/// For each of sizes, a tree of that many files at prefix followed by the size, made, handed to
/// group once for each transport, and removed.
void overTrees(const std::string& prefix, const std::vector<std::size_t>& sizes,
               const std::vector<std::string>& transports,
               const std::function<void(std::size_t files, const std::string& tree,
                                        const std::string& transport)>& group);

/// The server and the client each get a CPU of their own, so the scheduler's moves do not
/// blur the comparison: the last two CPUs this process may use. Without pin, or with fewer
/// than two CPUs, nothing is pinned.
void choosePinning(bool pin);
int clientCpu();
int serverCpu();
/// The CPUs this process may use, highest first.
std::vector<int> allowedCpus();
/// "3,2,1", as taskset takes it.
std::string cpuList(const std::vector<int>& cpus);

/// Runs argv on the client's CPU (anywhere when not pinned) with stdout to outFile, stderr to
/// errFile (empty: nowhere) and env ("NAME=VALUE") added to the environment; returns its wall
/// time, CPU and peak memory. Throws when it fails, or hangs.
Sample measure(const std::vector<std::string>& argv, const std::string& outFile,
               const std::vector<std::string>& env = {}, bool pinned = true,
               const std::string& errFile = std::string());

/// Runs count minimal loops over tree against address at once, all on the client's CPU
/// unless not pinned; returns the wall seconds until the last has finished. Their output goes
/// to outPrefix followed by a number.
double loopsAtOnce(int count, const std::string& address, const std::string& tree,
                   const std::string& outPrefix, bool pinned = true);

Sample median(const std::vector<Sample>& samples);
/// Median and quartiles of over[i].field / under[i].field.
Ratio pairedRatio(const std::vector<Sample>& over, const std::vector<Sample>& under,
                  double Sample::*field);
/// Median and quartiles of values.
Ratio spread(std::vector<double> values);

std::string fixed(double value, int digits);
/// "; quartiles LOW to HIGH", for a verdict's parenthesis.
std::string quartiles(const Ratio& ratio);

} // namespace bench

#endif
