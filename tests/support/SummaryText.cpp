/*
 * Holds the rule line and turns "in 0:01.25\n" into "in TIME\n" for comparisons.
 */
#include "support/SummaryText.h"

#include <regex>

namespace support
{

const std::string RULE(40, '=');

std::string withoutTime(const std::string& text)
{
    static const std::regex elapsed("in [0-9:.]+\n");
    return std::regex_replace(text, elapsed, "in TIME\n");
}

} // namespace support
