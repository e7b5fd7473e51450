#ifndef BENCH_FAULTSSERIES_INCLUDED
#define BENCH_FAULTSSERIES_INCLUDED

#include "Case.h"
#include "Rounds.h"
#include "Settings.h"
#include "Verdicts.h"

#include <cstddef>
#include <string>
#include <vector>

namespace bench
{

/// lumclient -q with files in flight against the fast stand-in with and without faulted
/// exchanges (reset, closed without a reply, or an error reply, at random); judges the runs
/// with faults at n=16 on the largest tree against the most the retry rule's pause leaves, and
/// shows them at n=1 and on the smaller trees.
class FaultsSeries
{
public:
    FaultsSeries(const Settings& settings, const std::string& work, Verdicts& verdicts);
    void run();

private:
    /// Whether the stand-in takes the fault options; a failure says why when it does not.
    bool serverFaults();
    /// One tree, one transport: n jobs with and without faults; judged or only shown.
    void group(std::size_t files, const std::string& tree, const std::string& transport,
               std::size_t jobs, bool judged);
    Case makeCase(std::size_t files, const std::string& tree, const std::string& transport,
                  std::size_t jobs, int faultPercent) const;
    /// A run with faults on whose server reported none measured nothing.
    void checkFaults(const Case& c);
    /// The pauses in a row that a run over files is likely to hold for one file.
    static int pauseChain(std::size_t files);
    /// The share of a run without faults of wall seconds that chain pauses leave at best.
    static double bound(double wall, int chain);
    void showBound(const std::string& where, double wall, int chain) const;
    /// The runs with faults against that bound, run by run.
    static Ratio shareOfBound(const Case& without, const Case& with, int chain);

    const Settings& Options;
    const std::string Work;
    Verdicts& Judge;
    const Rounds Runner;
};

} // namespace bench

#endif
