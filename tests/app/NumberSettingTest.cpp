// The strict reading of numeric settings, value by value, with its refusals' exact text.

#include "app/NumberSetting.h"

#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace
{

// Runs tables of texts through NumberSetting rules, whole numbers and seconds, the latter given
// and returned in microseconds. Accepted texts are compared with the value parse returns; for
// refused ones refusal() turns the thrown exception into its text, which must name the source, the
// text as given and the range. That range is taken from range() itself, so the last test pins its
// wording separately.
constexpr std::uint64_t SECOND = 1000000;
constexpr std::uint64_t BILLION_SECONDS = 1000000000ULL * SECOND;

/// The refusal's text; empty when the text is taken.
std::string refusal(const NumberSetting& rule, const std::string& text)
{
    try
    {
        // Another exception type is not caught below and fails the test instead of passing for a
        // refusal.
        rule.parse("SOURCE", text);
    }
    catch (const Poco::InvalidArgumentException& e)
    {
        // displayText() puts the exception's name in front, which is where the expected "Invalid
        // argument: " comes from.
        return e.displayText();
    }
    return "";
}

} // namespace

TEST(NumberSetting, TakesPlainDecimalsAtAndWithinTheEdges)
{
    const NumberSetting jobs = NumberSetting::whole(1, 256);
    const NumberSetting bytes = NumberSetting::whole(1, 1ULL << 40);
    const NumberSetting flag = NumberSetting::whole(0, 1);
    // The bounds are in microseconds while the texts are in seconds: 1000 lets "0.001" through as
    // the smallest value.
    const NumberSetting timeout = NumberSetting::seconds(1000, BILLION_SECONDS);
    const NumberSetting wait = NumberSetting::seconds(0, BILLION_SECONDS);
    const struct
    {
        const NumberSetting& rule;
        std::string text;
        // For seconds, digits past the sixth decimal are dropped, not rounded: "1.0000019" gives
        // 1000001 and "0.0000009" gives 0, which the zero lower bound of wait allows.
        std::uint64_t value;
    } cases[] = {
        {jobs, "1", 1},
        {jobs, "256", 256},
        {jobs, "016", 16},
        {jobs, "0000000000000000000000000000001", 1},
        {bytes, "1099511627776", 1ULL << 40},
        {flag, "0", 0},
        {flag, "00", 0},
        {timeout, "0.001", 1000},
        {timeout, "0.0010000001", 1000},
        {timeout, "5", 5 * SECOND},
        {timeout, "5.", 5 * SECOND},
        {timeout, ".5", SECOND / 2},
        {timeout, "1.000001", SECOND + 1},
        {timeout, "1.0000019", SECOND + 1},
        {timeout, "300.000000000000000000000", 300 * SECOND},
        {timeout, "1000000000", BILLION_SECONDS},
        {timeout, "1000000000.000000000000", BILLION_SECONDS},
        {timeout, "999999999.9999999999", BILLION_SECONDS - 1},
        {wait, "0", 0},
        {wait, "0.0000009", 0},
        {wait, "000.5", SECOND / 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("'" + c.text + "' as " + c.rule.range());
        EXPECT_EQ(c.rule.parse("SOURCE", c.text), c.value);
    }
}

TEST(NumberSetting, RefusesAnythingElseNamingSourceTextAndRange)
{
    const NumberSetting jobs = NumberSetting::whole(1, 256);
    const NumberSetting bytes = NumberSetting::whole(1, 1ULL << 40);
    const NumberSetting timeout = NumberSetting::seconds(1000, BILLION_SECONDS);
    const NumberSetting wait = NumberSetting::seconds(0, BILLION_SECONDS);
    const struct
    {
        const NumberSetting& rule;
        // Some texts would pass if a value wrapped or was cut first: 4294967297 is 2^32 + 1 and
        // 18446744073709551617 is 2^64 + 1, both 1 after wrapping, and "1000000000.0000001" would
        // be exactly the upper bound once its seventh decimal was dropped. The length given with
        // "1\0" keeps the NUL in the string, where a plain literal would end at it.
        std::string text;
    } cases[] = {
        {jobs, ""},
        {jobs, "0"},
        {jobs, "257"},
        {jobs, "-1"},
        {jobs, "+1"},
        {jobs, "-0"},
        {jobs, " 1"},
        {jobs, "1 "},
        {jobs, "1\n"},
        {jobs, "\t1"},
        {jobs, "1.0"},
        {jobs, "1."},
        {jobs, ".5"},
        {jobs, "0x10"},
        {jobs, "1e2"},
        {jobs, "4294967297"},
        {jobs, "18446744073709551617"},
        {jobs, "99999999999999999999999999999999"},
        {jobs, std::string("1\0", 2)},
        {bytes, "1099511627777"},
        {bytes, "1000000000000000000"},
        {timeout, ""},
        {timeout, "."},
        {timeout, ".."},
        {timeout, "1..5"},
        {timeout, "1.5."},
        {timeout, "0"},
        {timeout, "0.0009999999"},
        {timeout, "-5"},
        {timeout, "1,5"},
        {timeout, "1e3"},
        {timeout, "inf"},
        {timeout, "1000000000.0000001"},
        {timeout, "1000000000.000000000000001"},
        {timeout, "1000000001"},
        {timeout, "18446744073709.551616"},
        {timeout, "99999999999999999999999"},
        {wait, "-0"},
        {wait, "5s"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("'" + c.text + "' as " + c.rule.range());
        EXPECT_EQ(refusal(c.rule, c.text),
                  "Invalid argument: SOURCE: " + c.text + " (" + c.rule.range() + ")");
    }
}

TEST(NumberSetting, TheRangeIsWrittenAsTheUserWritesValues)
{
    const struct
    {
        // Trailing zeros of the fraction go, and the point with them when nothing is left: 120000
        // is written 0.12 and 30 seconds 30.
        NumberSetting rule;
        std::string range;
    } cases[] = {
        {NumberSetting::whole(1, 256), "a whole number from 1 to 256"},
        {NumberSetting::whole(0, 1), "a whole number from 0 to 1"},
        {NumberSetting::whole(1, 1ULL << 40), "a whole number from 1 to 1099511627776"},
        {NumberSetting::seconds(1000, BILLION_SECONDS), "seconds from 0.001 to 1000000000"},
        {NumberSetting::seconds(0, 30 * SECOND), "seconds from 0 to 30"},
        {NumberSetting::seconds(1, 1500000), "seconds from 0.000001 to 1.5"},
        {NumberSetting::seconds(120000, 10 * SECOND + 10), "seconds from 0.12 to 10.00001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rule.range(), c.range);
}
