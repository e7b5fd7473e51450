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

/// Answers OK at once on this many epoll loops, many connections each: a server that is not the
/// limit of a client with many files in flight.
inline std::vector<std::string> quickServer(int workers)
{
    std::vector<std::string> options = fastServer(workers);
    options.insert(options.begin() + 1, "--quick");
    return options;
}

} // namespace bench

#endif
