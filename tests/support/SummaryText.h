#ifndef SUPPORT_SUMMARYTEXT_INCLUDED
#define SUPPORT_SUMMARYTEXT_INCLUDED

#include <string>

namespace support
{

/// The rule line of 40 '=' that opens every record and the closing block of the summary.
extern const std::string RULE;

/// The text with the summary's elapsed time replaced by "TIME", to compare runs.
std::string withoutTime(const std::string& text);

} // namespace support

#endif
