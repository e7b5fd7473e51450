/*
 * Turns arbitrary bytes into XML text, element names and ISO-8859-1 output. Each public function
 * splits its input into code points through codePoints, maps them one by one and appends the
 * result to a new string. Decoding does not fail: a byte outside valid UTF-8 counts as its Latin-1
 * character. text and name write UTF-8, while toLatin1 writes one byte per character, so it
 * belongs after the XML writer and not before it.
 */
#include "scanclient/XMLText.h"

#include <Poco/UTF8Encoding.h>

#include <vector>

namespace ScanEngine
{

namespace
{

constexpr int REPLACEMENT = 0xFFFD;

/// The code point at bytes[pos] and its length; a byte that starts no valid UTF-8
/// sequence counts as one Latin-1 character.
int decode(const std::string& bytes, std::size_t pos, int& length)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + pos;
    const unsigned char lead = *p;
    int n = 0;
    if (lead < 0x80)
        n = 1;
    else if (lead >= 0xC2 && lead <= 0xDF)
        n = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        n = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        n = 4;
    // The length test must come first, because isLegal reads n bytes. A lone 0xC3 at the end of
    // the string gives n = 2, fails here and is returned as U+00C3.
    if (n > 0 && pos + static_cast<std::size_t>(n) <= bytes.size() &&
        Poco::UTF8Encoding::isLegal(p, n))
    {
        length = n;
        return Poco::UTF8Encoding().queryConvert(p, n);
    }
    length = 1;
    return lead;
}

std::vector<int> codePoints(const std::string& bytes)
{
    std::vector<int> points;
    for (std::size_t pos = 0; pos < bytes.size();)
    {
        int length = 0;
        points.push_back(decode(bytes, pos, length));
        // decode sets length to at least 1, so the loop ends for every input.
        pos += static_cast<std::size_t>(length);
    }
    return points;
}

bool isXMLChar(int c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool isNameStart(int c)
{
    // The gaps at 0xD7 and 0xF7 are the multiplication and division signs, which are no letters.
    // The colon is left out too, so "a:b" becomes "a_b".
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFF);
}

bool isNameChar(int c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7;
}

void appendUTF8(std::string& out, int c)
{
    unsigned char buffer[4];
    const int length = Poco::UTF8Encoding().convert(c, buffer, 4);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

} // namespace

std::string XMLText::text(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (int c : codePoints(bytes))
        appendUTF8(out, isXMLChar(c) ? c : REPLACEMENT);
    return out;
}

std::string XMLText::name(const std::string& bytes)
{
    const std::vector<int> points = codePoints(bytes);
    if (points.empty())
        return "_";
    std::string out;
    // A digit, '-' or '.' may follow but not start a name: keep it behind a '_'.
    if (!isNameStart(points.front()) && isNameChar(points.front()))
        out += '_';
    // A first character that no name may hold needs no extra prefix, as it turns into '_' itself:
    // " a" gives "_a", while "1a" gives "_1a".
    for (int c : points)
        appendUTF8(out, isNameChar(c) ? c : '_');
    return out;
}

std::string XMLText::toLatin1(const std::string& utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (int c : codePoints(utf8))
    {
        // U+20AC becomes "&#8364;", and U+00E9, two bytes in UTF-8, becomes the single byte 0xE9.
        if (c > 0xFF || c == 0xD)
            out += "&#" + std::to_string(c) + ";";
        else
            out += static_cast<char>(c);
    }
    return out;
}

} // namespace ScanEngine
