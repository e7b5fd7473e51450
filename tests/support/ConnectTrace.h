#ifndef SUPPORT_CONNECTTRACE_INCLUDED
#define SUPPORT_CONNECTTRACE_INCLUDED

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace support
{

/// The connect() calls of a program and of all its threads and children, traced with strace
/// (Debian's package) into a file: when each was made, and to which address; optionally its
/// openat() calls too, counted by path.
class ConnectTrace
{
public:
    using Time = std::chrono::microseconds; ///< since the epoch, as strace -ttt gives it

    /// The trace goes to file (replaced by every run); with opens, openat() is traced too.
    explicit ConnectTrace(std::string file, bool opens = false);

    /// Empty when strace is there and may trace on this machine, else why not, for a skip.
    std::string unavailable() const;
    /// argv run under strace: the same program, environment, output and exit status.
    std::vector<std::string> wrap(const std::vector<std::string>& argv) const;
    /// When every connect() of the last run naming address was made, in order. address: a
    /// Unix path of printable characters other than '"' and '\', IPV4:PORT or [IPV6]:PORT.
    std::vector<Time> times(const std::string& address) const;
    /// How many openat() calls of the last run named path (traced with opens).
    std::size_t opens(const std::string& path) const;

    /// How many of times fall in each window of a run of them, windows laid end to end from
    /// the first: [first, first + window), [first + window, first + 2 window), ...
    static std::vector<std::size_t> perWindow(std::vector<Time> times, Time window);

private:
    std::string File;
    bool Opens;
};

} // namespace support

#endif
