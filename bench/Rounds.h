#ifndef BENCH_ROUNDS_INCLUDED
#define BENCH_ROUNDS_INCLUDED

#include "Case.h"
#include "Verdicts.h"

#include "support/StandInProcess.h"

#include <memory>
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
    /// The stand-in of c's next run, on c's server CPUs.
    std::unique_ptr<support::StandInProcess> startServer(const Case& c) const;
    /// One run of c's program against server, on c's client CPUs.
    Sample runClient(const Case& c, const support::StandInProcess& server) const;
    void checkRequests(const Case& c) const;

    const std::string Work;
    Verdicts& Judge;
};

} // namespace bench

#endif
