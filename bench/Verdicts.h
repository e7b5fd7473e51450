#ifndef BENCH_VERDICTS_INCLUDED
#define BENCH_VERDICTS_INCLUDED

#include "Harness.h"

#include <string>

namespace bench
{

/// Prints each target as met or MISSED, and each measurement that went wrong as FAILED, and
/// remembers whether all were met.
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
    void ratioAtLeast(const std::string& what, const Ratio& ratio, double limit);
    /// A ratio with its quartiles, for information: nothing judged.
    void shown(const std::string& what, const Ratio& ratio,
               const std::string& note = std::string()) const;
    /// A measurement that could not be made or whose figures cannot be trusted.
    void failed(const std::string& what, const std::string& why);
    bool allMet() const { return AllMet; }
    bool anyFailed() const { return AnyFailed; }

private:
    void print(bool met, const std::string& what, double value, double limit,
               const std::string& note);

    bool AllMet = true;
    bool AnyFailed = false;
};

} // namespace bench

#endif
