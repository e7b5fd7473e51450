#ifndef BENCH_FLIGHTSERIES_INCLUDED
#define BENCH_FLIGHTSERIES_INCLUDED

#include "Harness.h"
#include "Settings.h"
#include "Verdicts.h"

#include <cstddef>
#include <string>
#include <vector>

namespace bench
{

/// The bounds of files in flight: the client's peak memory when every file is answered with a
/// reply longer than the reply bound, at n = 1, 64 and 256, its report byte for byte n = 1's;
/// and one file at a time against a server named by its host beside the same server named by
/// its address.
class FlightSeries
{
public:
    FlightSeries(const Settings& settings, const std::string& work, Verdicts& verdicts);
    void run();

private:
    /// Peak memory and report of lumclient -q -s at each n, over tree, every file answered
    /// with 20 MiB.
    void longReplies();
    void byName();
    /// One run of lumclient over tree against a fresh stand-in started with server; the
    /// configuration's address named by the host localhost when byName. The report goes to out.
    Sample runOnce(const std::string& tree, const std::vector<std::string>& server,
                   const std::string& transport, std::size_t jobs, bool byName,
                   const std::vector<std::string>& args, const std::string& out) const;

    const Settings& Options;
    const std::string Work;
    Verdicts& Judge;
};

} // namespace bench

#endif
