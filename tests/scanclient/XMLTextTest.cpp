/*
 * Checks text, name and toLatin1 of XMLText, called without an object, against tables or literals
 * of exact bytes. The first two must give UTF-8 whatever bytes come in, while the last turns UTF-8
 * into Latin-1. The table rows do not depend on one another, and a failing row prints its input.
 */
#include "scanclient/XMLText.h"

#include <gtest/gtest.h>

TEST(XMLText, TextBecomesValidUTF8HoldingOnlyXMLCharacters)
{
    // The row with a zero byte gives the length 5, because a string built from the literal alone
    // would stop at "a". Its expected text is split before "b", which would otherwise be read as
    // one more hex digit of \xbd.
    const struct
    {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain /path & <markup>", "plain /path & <markup>"},
        {"R\xc3\xa9sum\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "R\xc3\xa9sum\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"caf\xe9", "caf\xc3\xa9"},                   // a Latin-1 byte
        {"\xff\xc3", "\xc3\xbf\xc3\x83"},             // bytes starting no sequence
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"}, // an encoded surrogate
        {"\xc0\xaf", "\xc3\x80\xc2\xaf"},             // an overlong form
        {std::string("a\0b\x01\x1b", 5), "a\xef\xbf\xbd"
                                         "b\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xef\xbf\xbe", "\xef\xbf\xbd"}, // U+FFFE
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScanEngine::XMLText::text(c.in), c.out) << ::testing::PrintToString(c.in);
}

TEST(XMLText, NamesBecomeValidLatin1Names)
{
    // "1abc" gains a character in front, but in "*x" the replaced star already makes a valid
    // start, so nothing is added.
    const struct
    {
        std::string in;
        std::string out;
    } cases[] = {
        {"Kind", "Kind"},
        {"engine-2.x_y", "engine-2.x_y"},
        {"Virus Name", "Virus_Name"},
        {"a<b&c", "a_b_c"},
        {"1abc", "_1abc"},
        {"-x", "_-x"},
        {"", "_"},
        {"*x", "_x"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"}, // é stays: Latin-1 carries it
        {"\xd0\x96", "_"},                          // a name character Latin-1 cannot carry
        {"caf\xe9", "caf\xc3\xa9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScanEngine::XMLText::name(c.in), c.out) << ::testing::PrintToString(c.in);
}

TEST(XMLText, Latin1OutputUsesReferencesBeyondLatin1)
{
    EXPECT_EQ(ScanEngine::XMLText::toLatin1("<a>caf\xc3\xa9 \xe2\x82\xac\r\n</a>"),
              "<a>caf\xe9 &#8364;&#13;\n</a>");
}
