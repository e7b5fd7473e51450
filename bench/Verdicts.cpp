#include "Verdicts.h"

#include <iostream>

namespace bench
{

void Verdicts::atMost(const std::string& what, double value, double limit, const std::string& note)
{
    print(value <= limit, what, value, limit, note);
}

void Verdicts::atLeast(const std::string& what, double value, double limit, const std::string& note)
{
    print(value >= limit, what, value, limit, note);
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
    std::cout << "  shown  " << what << ": " << fixed(ratio.median, 3) << " ("
              << quartiles(ratio).substr(2) << note << ")\n";
}

void Verdicts::failed(const std::string& what, const std::string& why)
{
    AllMet = false;
    AnyFailed = true;
    std::cout << "  FAILED " << what << ": " << why << "\n";
}

void Verdicts::print(bool met, const std::string& what, double value, double limit,
                     const std::string& note)
{
    AllMet = AllMet && met;
    std::cout << (met ? "  met    " : "  MISSED ") << what << ": " << fixed(value, 3) << " (limit "
              << fixed(limit, 2) << note << ")\n";
}

} // namespace bench
