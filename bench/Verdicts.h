#ifndef BENCH_VERDICTS_INCLUDED
#define BENCH_VERDICTS_INCLUDED

#include "Harness.h"

#include <string>

namespace bench
{

/// Prints each target as met or MISSED and remembers whether all were met.
class Verdicts
{
public:
    /// Met when value <= limit; note goes inside the parenthesis after the limit.
    void atMost(const std::string& what, double value, double limit,
                const std::string& note = std::string());
    /// Met when value >= limit.
    void atLeast(const std::string& what, double value, double limit,
                 const std::string& note = std::string());
    /// A ratio's median against limit, with its quartiles.
    void ratioAtMost(const std::string& what, const Ratio& ratio, double limit);
    bool allMet() const { return AllMet; }

private:
    void print(bool met, const std::string& what, double value, double limit,
               const std::string& note);

    bool AllMet = true;
};

} // namespace bench

#endif
