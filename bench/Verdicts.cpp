/*
 * Judges figures against limits, prints each result at once and keeps it for a tab-separated file.
 * The judging methods end in print(), which records the verdict under the series named last, so
 * series() has to come before them. A missed target or a failure clears the overall flag for good.
 */
#include "Verdicts.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace bench
{

void Verdicts::series(const std::string& name)
{
    Series = name;
    SeriesRun.push_back(name);
}

void Verdicts::atMost(const std::string& what, double value, double limit, const std::string& note)
{
    print(value <= limit, what, value, "≤", limit, note);
}

void Verdicts::atLeast(const std::string& what, double value, double limit, const std::string& note)
{
    print(value >= limit, what, value, "≥", limit, note);
}

void Verdicts::ratioAtMost(const std::string& what, const Ratio& ratio, double limit)
{
    atMost(what, ratio.median, limit, quartiles(ratio));
}

void Verdicts::ratioAtLeast(const std::string& what, const Ratio& ratio, double limit)
{
    atLeast(what, ratio.median, limit, quartiles(ratio));
}

void Verdicts::shown(const std::string& what, const Ratio& ratio, const std::string& note) const
{
    // The quartiles text is made to follow a limit; here it opens the parenthesis, so its two
    // leading characters are dropped.
    std::cout << "  shown  " << what << ": " << fixed(ratio.median, 3) << " ("
              << quartiles(ratio).substr(2) << note << ")\n";
}

void Verdicts::failed(const std::string& what, const std::string& why)
{
    AllMet = false;
    AnyFailed = true;
    // The figure stays empty and the reason takes the target's column.
    Entries.push_back({Series, "FAILED", what, "", why});
    std::cout << "  FAILED " << what << ": " << why << "\n";
}

void Verdicts::write(const std::string& path) const
{
    std::ofstream file(path);
    // A line end or tab inside a field would break the line apart.
    auto field = [](std::string text)
    {
        std::replace(text.begin(), text.end(), '\t', ' ');
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    };
    // Goes by series in the order they were announced, so one without entries still gets its line.
    for (const std::string& series : SeriesRun)
    {
        bool judged = false;
        for (const Entry& e : Entries)
            if (e.series == series)
            {
                file << field(e.series) << '\t' << e.verdict << '\t' << field(e.what) << '\t'
                     << e.figure << '\t' << field(e.target) << '\n';
                judged = true;
            }
        if (!judged)
            file << field(series) << "\t-\tnothing judged\t\t\n";
    }
    // The stream reports no error by itself; flushing here brings out a failed open or write.
    if (!file.flush())
        throw std::runtime_error("cannot write " + path);
}

void Verdicts::print(bool met, const std::string& what, double value, const std::string& relation,
                     double limit, const std::string& note)
{
    AllMet = AllMet && met;
    // The verdict was reached on the unrounded value, so 1.1004 against 1.10 is MISSED however it
    // is printed.
    Entries.push_back(
        {Series, met ? "met" : "MISSED", what, fixed(value, 3), relation + " " + fixed(limit, 2)});
    std::cout << (met ? "  met    " : "  MISSED ") << what << ": " << fixed(value, 3) << " (limit "
              << fixed(limit, 2) << note << ")\n";
}

} // namespace bench
