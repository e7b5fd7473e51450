#ifndef SUPPORT_SCRIPTSYNTAX_INCLUDED
#define SUPPORT_SCRIPTSYNTAX_INCLUDED

#include <string>

namespace support
{

/// Decodes \t \n \r \\ and \xHH; throws ScriptError on any other or an unfinished escape.
std::string decodeEscapes(const std::string& text);
/// The text as a script field: backslash, TAB, LF and CR escaped, so that decodeEscapes gives
/// it back.
std::string encodeEscapes(const std::string& text);

/// A decimal number made of digits only and at most max; throws ScriptError naming what.
unsigned long long parseCount(const std::string& text, unsigned long long max,
                              const std::string& what);

} // namespace support

#endif
