#ifndef BENCH_ECHOREPORT_INCLUDED
#define BENCH_ECHOREPORT_INCLUDED

#include <cstddef>
#include <string>

namespace bench
{

/// The output of lumclient -s over the files of a generated tree, checked: every file echoed
/// once with the server's OK, and the closing block counting them all with no error.
class EchoReport
{
public:
    EchoReport(const std::string& out, const std::string& tree, std::size_t files);

    /// Echo lines that do not end in OK: files that failed.
    std::size_t failed() const { return NotOk; }
    /// Empty when every file is echoed once with OK and the summary agrees; else what is wrong.
    std::string problem() const;

private:
    std::size_t Files;
    std::size_t NotOk = 0;
    std::size_t Twice = 0;
    std::size_t Missing = 0;
    std::size_t Echoed = 0;
    std::size_t Scanned = 0;
    std::size_t Errors = 1;
};

} // namespace bench

#endif
