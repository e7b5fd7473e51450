// Text made safe for a terminal: byte by byte, and in pieces cut anywhere.

#include "app/TerminalText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace
{

using Breaks = TerminalText::Breaks;

/// Bytes without TAB or LF, which both modes show alike.
struct Case
{
    std::string name;
    std::string bytes;
    // What both modes must show. A backslash in the bytes stays single, so escaped text cannot be
    // turned back into its bytes with certainty.
    std::string escaped;
};

// Malformed UTF-8 is escaped byte by byte, and what cuts it off is judged afresh: e2 82 z shows as
// \xe2\x82z. The C1 controls are escaped even when well encoded, c2 80 to c2 9f, while c2 a0 just
// above them is kept. NUL needs an explicit length, as a string built from the bare literal would
// end there.
const Case BOTH_MODES[] = {
    {"printable ASCII", "abc XYZ ~!\"#$%&'()*+,-./09:;<=>?@[\\]^_`{|}",
     "abc XYZ ~!\"#$%&'()*+,-./09:;<=>?@[\\]^_`{|}"},
    {"NUL", std::string("a\0b", 3), "a\\x00b"},
    {"C0 controls", "\x01\x07\x08\x0b\x0c\x1b[2J\x1f", "\\x01\\x07\\x08\\x0b\\x0c\\x1b[2J\\x1f"},
    {"CR", "a\rb", "a\\rb"},
    {"DEL", "a\x7f", "a\\x7f"},
    {"C1 as raw bytes", "\x80\x9b\x9f", "\\x80\\x9b\\x9f"},
    {"C1 as UTF-8", "\xc2\x80\xc2\x9b\xc2\x9f", "\\xc2\\x80\\xc2\\x9b\\xc2\\x9f"},
    {"the first code point above C1", "\xc2\xa0", "\xc2\xa0"},
    {"two, three and four byte sequences", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
     "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
    {"the last code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
    {"Latin-1", "r\xe9sum\xe9", "r\\xe9sum\\xe9"},
    {"a lone continuation byte", "\xa9", "\\xa9"},
    {"a sequence cut by the end", "a\xe2\x82", "a\\xe2\\x82"},
    {"a sequence cut by ASCII", "\xe2\x82z", "\\xe2\\x82z"},
    {"a sequence cut by a control byte", "\xc3\x1b", "\\xc3\\x1b"},
    {"overlong forms", "\xc0\xaf\xc1\xbf\xe0\x80\xaf", "\\xc0\\xaf\\xc1\\xbf\\xe0\\x80\\xaf"},
    {"an overlong C1", "\xe0\x82\x9b", "\\xe0\\x82\\x9b"},
    {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
    {"above the last code point", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    {"five and six byte forms", "\xf8\x88\x80\x80\x80\xfc", "\\xf8\\x88\\x80\\x80\\x80\\xfc"},
    {"bytes no UTF-8 has", "\xfe\xff", "\\xfe\\xff"},
    {"valid after invalid", "\xff\xc3\xa9", "\\xff\xc3\xa9"},
};

/// Text with every kind of byte the escaping tells apart.
std::string randomText(std::mt19937& random)
{
    // Whole sequences stand beside loose pieces that can join across draws: e2, 82, 82 in a row
    // make one valid character, while e2 before a letter stays broken.
    static const std::string parts[] = {"a",    "\t",   "\n",           "\r",
                                        "\x1b", "\x7f", "\xc2\x9b",     "\xc3\xa9",
                                        "\xe2", "\x82", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                        "\xff"};
    std::uniform_int_distribution<std::size_t> part(0, std::size(parts) - 1);
    std::uniform_int_distribution<int> length(0, 12);
    std::string text;
    for (int n = length(random); n > 0; --n)
        text += parts[part(random)];
    return text;
}

} // namespace

TEST(TerminalText, EscapesControlsAndInvalidUtf8AndKeepsTheRest)
{
    for (const Case& c : BOTH_MODES)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalText::escaped(c.bytes, Breaks::Escaped), c.escaped);
        EXPECT_EQ(TerminalText::escaped(c.bytes, Breaks::Kept), c.escaped);
    }
}

TEST(TerminalText, TheBreaksModeDecidesOnlyTabAndLineFeed)
{
    // CR is escaped in both modes, even right before a line feed that is kept: the Kept result has
    // c, an escaped CR, then a real line feed.
    const std::string text = "a\tb\nc\r\n\x0b\x0c";
    EXPECT_EQ(TerminalText::escaped(text, Breaks::Escaped), "a\\tb\\nc\\r\\n\\x0b\\x0c");
    EXPECT_EQ(TerminalText::escaped(text, Breaks::Kept), "a\tb\nc\\r\n\\x0b\\x0c");
}

TEST(TerminalText, EveryByteAloneIsKeptOnlyWhenPrintableAscii)
{
    static const char hex[] = "0123456789abcdef";
    for (int byte = 0; byte < 256; ++byte)
    {
        SCOPED_TRACE(byte);
        const std::string text(1, static_cast<char>(byte));
        // Stays empty for a byte without a short escape, which the branches below then fill: for
        // 0x9b, 155 / 16 = 9 and 155 % 16 = 11 pick the digits 9 and b, giving \x9b.
        std::string shown = byte == '\t' ? "\\t" : byte == '\n' ? "\\n" : byte == '\r' ? "\\r" : "";
        if (byte >= 0x20 && byte < 0x7f)
            shown = text;
        else if (shown.empty())
            shown = std::string("\\x") + hex[byte / 16] + hex[byte % 16];
        EXPECT_EQ(TerminalText::escaped(text, Breaks::Escaped), shown);
    }
}

TEST(TerminalText, PiecesCutAnywhereShowWhatTheWholeShows)
{
    // The seed is fixed, so that a failing round comes again on the next run.
    std::mt19937 random(20270103);
    for (int round = 0; round < 300; ++round)
    {
        const std::string whole = randomText(random);
        for (const Breaks breaks : {Breaks::Escaped, Breaks::Kept})
            for (std::size_t cut = 0; cut <= whole.size(); ++cut)
            {
                SCOPED_TRACE(::testing::PrintToString(whole) + " cut at " + std::to_string(cut));
                TerminalText pieces(breaks);
                std::string shown = pieces.piece(whole.substr(0, cut));
                shown += pieces.piece(whole.substr(cut));
                // Without this, a text that ends inside a sequence, say in a lone e2, would lose
                // its last bytes.
                shown += pieces.rest();
                EXPECT_EQ(shown, TerminalText::escaped(whole, breaks));
            }
    }
}

TEST(TerminalText, APieceHoldsBackOnlyASequenceItsEndCuts)
{
    // One object takes all the steps, so their order matters: e2 is held, 82 adds nothing to show,
    // ac completes the character and f0 9f is held in turn. ff and a9 can begin no sequence and
    // come out at once; c3 waits until z proves it broken.
    TerminalText pieces(Breaks::Escaped);
    const struct
    {
        std::string piece;
        std::string shown;
    } steps[] = {
        {"a\xe2", "a"},
        {"\x82", ""},
        {"\xac\xf0\x9f", "\xe2\x82\xac"},
        {"\x98\x80\n", "\xf0\x9f\x98\x80\\n"},
        {"\xff", "\\xff"},
        {"\xa9", "\\xa9"},
        {"\xc3", ""},
        {"z", "\\xc3z"},
        {"\xc3", ""},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(::testing::PrintToString(step.piece));
        EXPECT_EQ(pieces.piece(step.piece), step.shown);
    }
    EXPECT_EQ(pieces.rest(), "\\xc3");
    // The first call emptied what was held, so the second has nothing to give.
    EXPECT_EQ(pieces.rest(), "");
}
