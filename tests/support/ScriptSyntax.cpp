/*
 * Turns script text into bytes and back, and digits into a bounded number. Decoding stops at the
 * first bad escape with ScriptError, so no half-decoded text is returned. Encoding is narrower
 * than decoding: it escapes just backslash, TAB, LF and CR and never writes the \x form, though
 * the decoder accepts it.
 */
#include "support/ScriptSyntax.h"

#include "support/ScriptError.h"

#include <cctype>

namespace support
{

namespace
{

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char decodeHex(const std::string& text, std::size_t at)
{
    // The place of the second digit is checked first: in "\x4" at the end of the text, high
    // becomes -1, low follows it, and neither read passes the end.
    const int high = at + 1 < text.size() ? hexDigit(text[at]) : -1;
    const int low = high >= 0 ? hexDigit(text[at + 1]) : -1;
    if (low < 0)
        throw ScriptError("\\x needs two hex digits");
    return static_cast<char>(high * 16 + low);
}

} // namespace

std::string decodeEscapes(const std::string& text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '\\')
        {
            decoded += text[i];
            continue;
        }
        if (++i == text.size())
            throw ScriptError("unfinished escape at the end");
        switch (text[i])
        {
        case 't':
            decoded += '\t';
            break;
        case 'n':
            decoded += '\n';
            break;
        case 'r':
            decoded += '\r';
            break;
        case '\\':
            decoded += '\\';
            break;
        case 'x':
            decoded += decodeHex(text, i + 1);
            // Skips both digits, so that the loop's own increment lands after the escape.
            i += 2;
            break;
        default:
            throw ScriptError(std::string("unknown escape \\") + text[i]);
        }
    }
    return decoded;
}

std::string encodeEscapes(const std::string& text)
{
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text)
    {
        if (c == '\t')
            encoded += "\\t";
        else if (c == '\n')
            encoded += "\\n";
        else if (c == '\r')
            encoded += "\\r";
        else if (c == '\\')
            encoded += "\\\\";
        else
            encoded += c;
    }
    return encoded;
}

unsigned long long parseCount(const std::string& text, unsigned long long max,
                              const std::string& what)
{
    if (text.empty())
        throw ScriptError(what + " is empty");
    unsigned long long value = 0;
    for (const char c : text)
    {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            throw ScriptError(what + " '" + text + "' is not a number");
        const auto digit = static_cast<unsigned long long>(c - '0');
        // Tested before multiplying, so value can neither pass max nor wrap. With max 255, "256"
        // fails at its last digit: value is 25 and (255 - 6) / 10 is 24.
        if (digit > max || value > (max - digit) / 10)
            throw ScriptError(what + " '" + text + "' is too large");
        value = value * 10 + digit;
    }
    return value;
}

} // namespace support
