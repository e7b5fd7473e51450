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
/// exchanges (reset, closed without a reply, or an error reply, at random); judges what the
/// faults cost at n=16 and shows it at n=1 and on a larger tree.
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
    /// The share of the run without faults that the pauses leave at best.
    void showBound(std::size_t files, const std::string& transport, std::size_t jobs, double wall);

    const Settings& Options;
    const std::string Work;
    Verdicts& Judge;
    const Rounds Runner;
};

} // namespace bench

#endif
