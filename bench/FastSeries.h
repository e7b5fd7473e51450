#ifndef BENCH_FASTSERIES_INCLUDED
#define BENCH_FASTSERIES_INCLUDED

#include "Case.h"
#include "Rounds.h"
#include "Settings.h"
#include "Verdicts.h"

#include <cstddef>
#include <string>
#include <vector>

namespace bench
{

/// lumclient -q with LUMCLIENT_JOBS at 1, 8, 32 and 64 against the stand-in on 4 quick workers
/// that answer at once, beside the minimal loop and the capacity of server and kernel (16 minimal
/// loops at once): files per second, the share of that capacity, CPU per file against one file
/// at a time and peak memory; judges the targets on every tree.
class FastSeries
{
public:
    FastSeries(const Settings& settings, const std::string& work, Verdicts& verdicts);
    void run();

private:
    Case makeCase(std::size_t jobs, std::size_t files, const std::string& tree,
                  const std::string& transport) const;
    Case capacityCase(const std::string& transport) const;
    void group(std::size_t files, const std::string& tree, const std::string& transport);
    void printRow(std::size_t files, const Case& c, const Case& capacity, const Case& one) const;
    void judge(const std::string& where, const std::vector<Case>& cases, const Case& capacity);

    const Settings& Options;
    const std::string Work;
    Verdicts& Judge;
    const Rounds Runner;
    std::string CapacityTree;
    std::size_t LoopFiles = 0; // the tree of each capacity loop
    std::vector<int> ServerCpus;
    std::vector<int> ClientCpus;
};

} // namespace bench

#endif
