#ifndef BENCH_ROUNDS_INCLUDED
#define BENCH_ROUNDS_INCLUDED

#include "Case.h"
#include "Verdicts.h"

#include <string>
#include <vector>

namespace bench
{

/// Runs a group's cases round by round, each against a fresh stand-in.
class Rounds
{
public:
    Rounds(const std::string& work, Verdicts& verdicts);
    /// Interleaved and in rotating order, so that a passing disturbance hits the cases alike
    /// and no case always follows the same one (over TCP every run leaves its connections in
    /// TIME_WAIT, which slows whoever comes next). Then checks each case's requests.
    void run(std::vector<Case>& cases) const;

private:
    void runOnce(Case& c) const;
    void checkRequests(const Case& c) const;

    const std::string Work;
    Verdicts& Judge;
};

} // namespace bench

#endif
