/*
 * Reads decimal text into a whole count of a setting's smallest unit, without floating point, and
 * writes such counts back for error messages. The parser gathers digits, scales them to the unit
 * and then checks the range; each rejection throws through one function that quotes the accepted
 * range.
 */
#include "app/NumberSetting.h"

#include <Poco/Exception.h>

namespace
{

// Far above any range a setting takes, and ten times it still fits in 64 bits.
constexpr std::uint64_t CEILING = 1000000000000000000ULL;

std::uint64_t tenTo(unsigned int power)
{
    std::uint64_t n = 1;
    while (power-- > 0)
        n *= 10;
    return n;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

NumberSetting::NumberSetting(std::string kind, unsigned int decimals, std::uint64_t least,
                             std::uint64_t most)
    : Kind(std::move(kind)), Decimals(decimals), Least(least), Most(most)
{
}

NumberSetting NumberSetting::whole(std::uint64_t least, std::uint64_t most)
{
    return NumberSetting("a whole number", 0, least, most);
}

NumberSetting NumberSetting::seconds(std::uint64_t leastMicroseconds,
                                     std::uint64_t mostMicroseconds)
{
    return NumberSetting("seconds", 6, leastMicroseconds, mostMicroseconds);
}

std::uint64_t NumberSetting::parse(const std::string& source, const std::string& text) const
{
    std::uint64_t value = 0;
    bool digits = false;
    bool point = false;
    unsigned int fraction = 0;
    // Digits finer than the unit only matter at the top of the range: just above the most
    // is above it.
    bool finer = false;
    for (const char c : text)
    {
        if (c == '.' && Decimals > 0 && !point)
        {
            point = true;
            continue;
        }
        if (!isDigit(c))
            refuse(source, text);
        digits = true;
        // Digits finer than the unit are cut off, not rounded, but a nonzero one is remembered:
        // with a most of 2000000, "2.0000001" is refused although its value comes to 2000000.
        if (point && fraction == Decimals)
        {
            finer = finer || c != '0';
            continue;
        }
        fraction += point ? 1 : 0;
        // Tested before the multiplication, so that value times ten plus a digit cannot wrap.
        if (value >= CEILING)
            refuse(source, text);
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // For seconds, "1.5" leaves value 15 and fraction 1, so the scale is 100000 and the result
    // 1500000. As fraction stops at Decimals, the subtraction cannot wrap.
    const std::uint64_t scale = tenTo(Decimals - fraction);
    // Empty text and a lone point end here, as does a value that scaling would carry past CEILING.
    if (!digits || value > CEILING / scale)
        refuse(source, text);
    value *= scale;
    if (value < Least || value > Most || (value == Most && finer))
        refuse(source, text);
    return value;
}

void NumberSetting::refuse(const std::string& source, const std::string& text) const
{
    throw Poco::InvalidArgumentException(source, text + " (" + range() + ")");
}

std::string NumberSetting::range() const
{
    return Kind + " from " + decimal(Least) + " to " + decimal(Most);
}

std::string NumberSetting::decimal(std::uint64_t value) const
{
    const std::uint64_t unit = tenTo(Decimals);
    std::string text = std::to_string(value / unit);
    if (value % unit == 0)
        return text;
    // Adding unit keeps the fraction's leading zeros: 1050000 gives "1050000", cut to "050000" and
    // trimmed to "05", hence "1.05".
    std::string fraction = std::to_string(unit + value % unit).substr(1);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    return text + "." + fraction;
}
