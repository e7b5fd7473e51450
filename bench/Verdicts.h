#ifndef BENCH_VERDICTS_INCLUDED
#define BENCH_VERDICTS_INCLUDED

#include "Harness.h"

#include <string>
#include <vector>

namespace bench
{

/// Prints each target as met or MISSED, and each measurement that went wrong as FAILED, and
/// remembers them all, for write().
class Verdicts
{
public:
    /// The series whose verdicts come next.
    void series(const std::string& name);
    /// Met when value <= limit; note goes inside the parenthesis after the limit.
    void atMost(const std::string& what, double value, double limit,
                const std::string& note = std::string());
    /// Met when value >= limit.
    void atLeast(const std::string& what, double value, double limit,
                 const std::string& note = std::string());
    /// A ratio's median against limit, with its quartiles.
    void ratioAtMost(const std::string& what, const Ratio& ratio, double limit);
    void ratioAtLeast(const std::string& what, const Ratio& ratio, double limit);
    /// A ratio with its quartiles, for information: nothing judged.
    void shown(const std::string& what, const Ratio& ratio,
               const std::string& note = std::string()) const;
    /// A measurement that could not be made or whose figures cannot be trusted.
    void failed(const std::string& what, const std::string& why);
    bool allMet() const { return AllMet; }
    bool anyFailed() const { return AnyFailed; }
    /// Every verdict so far, one a line, tab-separated: series, verdict (met, MISSED or
    /// FAILED), what, figure, target (or why it failed); a series that judged nothing has
    /// one line with the verdict "-". For bench/README.md's table of the latest run.
    void write(const std::string& path) const;

private:
    struct Entry
    {
        std::string series;
        std::string verdict;
        std::string what;
        std::string figure;
        std::string target;
    };

    void print(bool met, const std::string& what, double value, const std::string& relation,
               double limit, const std::string& note);

    std::string Series;
    std::vector<std::string> SeriesRun;
    std::vector<Entry> Entries;
    bool AllMet = true;
    bool AnyFailed = false;
};

} // namespace bench

#endif
