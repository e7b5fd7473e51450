#ifndef BENCH_SETTINGS_INCLUDED
#define BENCH_SETTINGS_INCLUDED

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace bench
{

/// The benchmark's command line.
struct Settings
{
    /// "design": lumclient against the minimal loop and the floor; "jobs": LUMCLIENT_JOBS;
    /// "faults": files in flight against a server that faults some exchanges; "slow": one
    /// file that takes long among many; "outage": the server killed and started again in
    /// mid-scan; "fast": files in flight against a server that answers at once; "flight": the
    /// bounds of files in flight (memory with long replies, a server named by its host).
    std::vector<std::string> series{"design", "jobs", "fast", "faults", "slow", "outage", "flight"};
    std::vector<std::size_t> sizes{2000, 20000, 200000};
    std::vector<std::size_t> jobSizes{2000, 20000};
    std::vector<std::size_t> jobs{1, 2, 4, 8, 16};
    std::vector<std::size_t> fastSizes{20000, 200000};
    /// Trees of the faults series at n=16: the target is judged at the last.
    std::vector<std::size_t> faultSizes{20000, 100000};
    /// The faults series' tree at n=1.
    std::size_t faultOneJobSize = 2000;
    std::size_t slowSize = 20000;
    long slowMs = 5000; // the slow file's scan
    std::size_t outageSize = 20000;
    /// The flight series' tree of files answered with long replies, and its tree for the
    /// server named by its host.
    std::size_t flightSize = 512;
    std::size_t nameSize = 20000;
    std::vector<std::string> transports{"unix", "tcp"};
    int runs = 5;
    std::string svg = "bench-files-per-second.svg";
    std::string jobsSvg = "bench-files-per-second-jobs.svg";
    /// Where the verdicts go as a table (Verdicts::write); empty: nowhere.
    std::string verdicts;
    bool check = false;
    bool pin = true;

    bool hasSeries(const std::string& name) const
    {
        return std::find(series.begin(), series.end(), name) != series.end();
    }
};

} // namespace bench

#endif
