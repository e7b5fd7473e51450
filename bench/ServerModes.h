#ifndef BENCH_SERVERMODES_INCLUDED
#define BENCH_SERVERMODES_INCLUDED

// The stand-in's options for the servers the series time the client against.
#include <string>
#include <vector>

namespace bench
{

/// An engine with eight scanning threads: every scan request waits 2 ms on its worker.
constexpr int scanTimeMs = 2;
constexpr int scanWorkers = 8;

inline std::vector<std::string> scanTimeServer()
{
    return {"--fast", "--workers", std::to_string(scanWorkers), "--delay",
            std::to_string(scanTimeMs)};
}

/// Answers OK at once, without reading the file, on this many serving threads.
inline std::vector<std::string> fastServer(int workers)
{
    return {"--fast", "--workers", std::to_string(workers)};
}

} // namespace bench

#endif
