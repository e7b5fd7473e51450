/*
 * Replaces control characters and bytes that are not valid UTF-8 by visible escapes. escaped does
 * the work on a whole text; piece and rest wrap it for text that comes in parts, with Held
 * carrying an unfinished sequence from one call to the next. A backslash is not escaped, so the
 * result is for reading and cannot be decoded back.
 */
#include "app/TerminalText.h"

#include <Poco/UTF8Encoding.h>

#include <cstdio>
#include <unistd.h>

namespace
{

void escapeByte(unsigned char c, std::string& out)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    out += hex;
}

// Continuation bytes have the form 10xxxxxx.
bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

/// The length a UTF-8 sequence announces by its first byte; 0 when it is no first byte.
std::size_t announced(unsigned char c)
{
    if ((c & 0xE0) == 0xC0)
        return 2;
    if ((c & 0xF0) == 0xE0)
        return 3;
    if ((c & 0xF8) == 0xF0)
        return 4;
    return 0;
}

/// Where a UTF-8 sequence that the text's end cuts short begins; the text's size when none.
std::size_t cutSequence(const std::string& text)
{
    const std::size_t size = text.size();
    // A sequence has at most four bytes, so a cut one leaves at most three. For a text ending in
    // E2 82, the second step back finds E2, which announces 3 > 2, and the cut is at size - 2;
    // after C3 A9 nothing is cut.
    for (std::size_t back = 1; back <= 3 && back <= size; ++back)
    {
        const auto c = static_cast<unsigned char>(text[size - back]);
        if (!isContinuation(c))
            return announced(c) > back ? size - back : size;
    }
    return size;
}

} // namespace

TerminalText::TerminalText(Breaks breaks) : LineBreaks(breaks)
{
}

std::string TerminalText::escaped(const std::string& bytes, Breaks breaks)
{
    static const Poco::UTF8Encoding utf8;
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const int size = static_cast<int>(bytes.size());
    for (int i = 0; i < size;)
    {
        const unsigned char c = p[i];
        if ((c == '\t' || c == '\n') && breaks == Breaks::Kept)
        {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // CR is escaped in both modes, since it would let later text overwrite the line.
        if (c == '\t' || c == '\n' || c == '\r')
        {
            out += c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7F)
        {
            escapeByte(c, out);
            ++i;
            continue;
        }
        if (c < 0x80)
        {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The bound 0xA0 catches U+0080 to U+009F, control characters that are legal UTF-8: C2 9B
        // comes out as \xc2\x9b.
        const int length = utf8.sequenceLength(p + i, size - i);
        const bool legal = length > 0 && length <= size - i &&
                           Poco::UTF8Encoding::isLegal(p + i, length) &&
                           utf8.queryConvert(p + i, length) >= 0xA0;
        if (!legal)
        {
            escapeByte(c, out);
            // One byte only, so that a valid character right after a bad byte is still recognised.
            ++i;
            continue;
        }
        out.append(bytes, static_cast<std::size_t>(i), static_cast<std::size_t>(length));
        i += length;
    }
    return out;
}

std::string TerminalText::piece(const std::string& bytes)
{
    std::string text = std::move(Held) + bytes;
    const std::size_t cut = cutSequence(text);
    // Taken before the resize drops it. With E2 82 held and AC next, the following call sees the
    // whole character.
    Held = text.substr(cut);
    text.resize(cut);
    return escaped(text, LineBreaks);
}

// For after the last piece: a sequence never completed comes out as escapes, E2 82 as \xe2\x82.
std::string TerminalText::rest()
{
    std::string held = std::move(Held);
    Held.clear();
    return escaped(held, LineBreaks);
}

std::string TerminalText::forStandardError(const std::string& name)
{
    // Asked once, at the first call; a later redirection of standard error is not noticed.
    static const bool terminal = ::isatty(STDERR_FILENO) != 0;
    return terminal ? escaped(name, Breaks::Escaped) : name;
}
