/*
 * Checks the script parser from text and from files. Good input is compared rule by rule,
 * including escapes, line ends and the prefix star. Bad input must raise ScriptError with a
 * message that names the source, since that is what someone fixing a script has to go by. The
 * escape functions are also tested by themselves, by encoding text and decoding it again.
 */
#include "support/Script.h"

#include "support/ScriptError.h"
#include "support/ScriptSyntax.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using support::Script;
using support::ScriptAction;
using support::ScriptError;
using Kind = support::ScriptAction::Kind;

TEST(Script, ParsesRulesAndDecodesEscapes)
{
    // Nine lines give six rules, as the comment and the two blank lines count for nothing. The
    // last line has no newline and must still be read.
    const std::string text = "# a comment\n"
                             "\n"
                             "   \n"
                             "scan:/tmp/a\\tb\t2\treply\tOK\\tline\\r\\n\\x00\\xFF\\\\end\n"
                             "pre*\t0\tchunks\t50\tone\ttwo\\x09\n"
                             "lit\\x2a\t1\tclose\n"
                             "*\t0\tbig\t1000\n"
                             "crlf\t0\treset\t\r\n"
                             "last\t7\tdrop";
    const Script script = Script::parse(text);
    const std::vector<Script::Rule>& rules = script.rules();
    ASSERT_EQ(rules.size(), 6u);

    EXPECT_EQ(rules[0].pattern, "scan:/tmp/a\tb");
    EXPECT_FALSE(rules[0].prefix);
    EXPECT_EQ(rules[0].uses, 2u);
    EXPECT_EQ(rules[0].action.kind(), Kind::Reply);
    // The length is given because the text holds a NUL, at which a plain literal would end: 15
    // bytes, with \x00 and \xFF decoded to one byte each.
    EXPECT_EQ(rules[0].action.text(), std::string("OK\tline\r\n\0\xff\\end", 15));

    EXPECT_EQ(rules[1].pattern, "pre");
    EXPECT_TRUE(rules[1].prefix);
    EXPECT_EQ(rules[1].action.kind(), Kind::Chunks);
    EXPECT_EQ(rules[1].action.interval(), std::chrono::milliseconds(50));
    EXPECT_EQ(rules[1].action.parts(), (std::vector<std::string>{"one", "two\t"}));

    // An escaped star is a literal character, not a prefix pattern.
    EXPECT_EQ(rules[2].pattern, "lit*");
    EXPECT_FALSE(rules[2].prefix);
    EXPECT_EQ(rules[2].action.kind(), Kind::Close);

    // A star alone leaves an empty prefix, which every request begins with.
    EXPECT_EQ(rules[3].pattern, "");
    EXPECT_TRUE(rules[3].prefix);
    EXPECT_EQ(rules[3].action.kind(), Kind::Big);
    EXPECT_EQ(rules[3].action.size(), 1000u);

    EXPECT_EQ(rules[4].action.kind(), Kind::Reset);
    // The CR before the LF belongs to the line end; kept, it would show up here as the argument.
    EXPECT_EQ(rules[4].action.text(), "");

    EXPECT_EQ(rules[5].uses, 7u);
    EXPECT_EQ(rules[5].action.kind(), Kind::Drop);
}

TEST(Script, EncodedTextDecodesToItself)
{
    // The third text holds a backslash and a t, not a TAB: unless the backslash itself is escaped,
    // decoding would turn the two into a TAB.
    for (const std::string& text : {std::string("plain"), std::string("a\tb\nc\rd\\e"),
                                    std::string("\\t is not a TAB"), std::string("\xff\x01", 2)})
    {
        SCOPED_TRACE(text);
        const std::string encoded = support::encodeEscapes(text);
        // A raw TAB or line end would split the field or the line when the text is put into a
        // script.
        EXPECT_EQ(encoded.find_first_of("\t\n\r"), std::string::npos);
        EXPECT_EQ(support::decodeEscapes(encoded), text);
    }
}

TEST(Script, MalformedLineIsAnErrorNamingTheLine)
{
    const struct
    {
        std::string line;
        std::string problem;
    } cases[] = {
        {"onlypattern", "expected PATTERN"},        {"p\t0", "expected PATTERN"},
        {"\t0\treply\tx", "empty pattern"},         {"p\tx\treply\tx", "not a number"},
        {"p\t-1\treply\tx", "not a number"},        {"p\t\treply\tx", "uses is empty"},
        {"p\t99999999999\treply\tx", "too large"},  {"p\t0\treplay\tx", "unknown action 'replay'"},
        {"p\t0\treply", "takes 1 argument"},        {"p\t0\treply\ta\tb", "takes 1 argument"},
        {"p\t0\tclose\tx", "takes 0 argument"},     {"p\t0\tsilent\t", "takes 0 argument"},
        {"p\t0\tchunks\t50", "at least one chunk"}, {"p\t0\tchunks\tsoon\tx", "not a number"},
        {"p\t0\tbig\tlots", "not a number"},        {"p\t0\treply\tbad\\q", "unknown escape \\q"},
        {"p\t0\treply\tbad\\x4", "two hex digits"}, {"p\t0\treply\tbad\\", "unfinished escape"},
        {"p\\xZZ\t0\tclose", "two hex digits"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        try
        {
            // The bad line stands third, between good ones, so the error must give 3: the comment
            // line is counted, and the good line after it does not move the number.
            Script::parse("# rules\nok\t0\tclose\n" + c.line + "\nok\t0\tclose\n", "rules.txt");
            ADD_FAILURE() << "accepted";
        }
        catch (const ScriptError& e)
        {
            const std::string message = e.getMessage();
            // rfind with position 0 matches at the start only, so this asks for a prefix.
            EXPECT_EQ(message.rfind("rules.txt:3: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.problem), std::string::npos) << message;
        }
    }
}

TEST(Script, LoadReadsAFileAndRefusesWhatItCannotRead)
{
    support::TempDir dir;
    const std::string path = dir.write("rules.txt", "a\t0\tclose\nb\t0\tsilent\n");
    EXPECT_EQ(Script::load(path).rules().size(), 2u);
    EXPECT_TRUE(Script::load(dir.write("empty.txt", "")).empty());
    // A directory is tried as well as a missing file, because opening one may succeed and only
    // reading it fail.
    for (const std::string& bad : {dir.file("missing.txt"), dir.path()})
    {
        SCOPED_TRACE(bad);
        try
        {
            Script::load(bad);
            ADD_FAILURE() << "accepted";
        }
        catch (const ScriptError& e)
        {
            EXPECT_NE(e.getMessage().find(bad), std::string::npos) << e.getMessage();
        }
    }
    // The second line has no action, so a fault inside a readable file must also come out as
    // ScriptError.
    const std::string broken = dir.write("broken.txt", "a\t0\tclose\nb\t0\n");
    EXPECT_THROW(Script::load(broken), ScriptError);
}
