#ifndef BENCH_SLOWFILESERIES_INCLUDED
#define BENCH_SLOWFILESERIES_INCLUDED

#include "Rounds.h"
#include "Settings.h"
#include "Verdicts.h"

#include <string>

namespace bench
{

/// lumclient -q n=16 against the stand-in with a scan time of 2 ms on 8 workers, over a tree
/// in which one file's scan takes seconds, and over the same tree without it: shows what the
/// one file costs the whole walk. Nothing judged.
class SlowFileSeries
{
public:
    SlowFileSeries(const Settings& settings, const std::string& work, Verdicts& verdicts);
    void run();

private:
    /// A script for the stand-in that answers the request for path slowly, in two chunks.
    std::string writeScript(const std::string& path) const;
    void group(const std::string& tree, const std::string& script, const std::string& transport);

    const Settings& Options;
    const std::string Work;
    Verdicts& Judge;
    const Rounds Runner;
};

} // namespace bench

#endif
