#ifndef APP_NUMBERSETTING_INCLUDED
#define APP_NUMBERSETTING_INCLUDED

#include <cstdint>
#include <string>

/// What a numeric setting takes, read by one strict rule: decimal digits and, where the
/// setting takes fractions, one decimal point; no blanks, signs, hex or exponents. A value
/// outside the range is refused, never rounded into it.
class NumberSetting
{
public:
    /// A whole number from least to most.
    static NumberSetting whole(std::uint64_t least, std::uint64_t most);
    /// Seconds with a fraction, kept to the microsecond, from least to most microseconds.
    static NumberSetting seconds(std::uint64_t leastMicroseconds, std::uint64_t mostMicroseconds);

    /// The value of a text in the setting's unit (microseconds for seconds). Throws
    /// Poco::InvalidArgumentException naming where the text came from, the text and the range.
    std::uint64_t parse(const std::string& source, const std::string& text) const;
    /// What the setting takes: "a whole number from 1 to 256".
    std::string range() const;

private:
    NumberSetting(std::string kind, unsigned int decimals, std::uint64_t least, std::uint64_t most);
    [[noreturn]] void refuse(const std::string& source, const std::string& text) const;
    /// A value in the unit written as the user writes it: "0.001", "256".
    std::string decimal(std::uint64_t value) const;

    std::string Kind;
    /// The fraction digits one unit stands for: 0 for whole numbers, 6 for microseconds.
    unsigned int Decimals;
    std::uint64_t Least;
    std::uint64_t Most;
};

#endif
