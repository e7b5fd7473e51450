// The progress line under a pseudo-terminal: drawn on standard error only when it is a
// terminal, cleared before every log line and at the end, never in a script's way.

#include "EndToEnd.h"

#include "support/TestContent.h"

#include <regex>
#include <sys/stat.h>

using ::testing::MatchesRegex;
using Args = std::vector<std::string>;

namespace
{

const std::string CLEAR = "\r\x1b[K";
const std::string RESET =
    "sendRequest : ESocketRead : error while reading (104 : Connection reset by peer)\n";

/// Every progress line drawn, without its carriage return and erase.
std::vector<std::string> drawn(const std::string& bytes)
{
    std::vector<std::string> out;
    const std::regex line("\r([^\r\n\x1b]+)\x1b\\[K");
    for (std::sregex_iterator it(bytes.begin(), bytes.end(), line), end; it != end; ++it)
        out.push_back((*it)[1]);
    return out;
}

std::string counts(int files, int infected, int failed, const std::string& rate)
{
    return std::to_string(files) + " files, " + std::to_string(infected) + " infected, " +
           std::to_string(failed) + " failed, " + rate + " files/s, ";
}

ProcessOptions onTerminal(bool stdoutToo = false, unsigned short columns = 200)
{
    ProcessOptions options;
    options.err = support::ChildProcess::Output::terminal();
    if (stdoutToo)
        options.out = options.err;
    options.terminalColumns = columns;
    return options;
}

class ProgressLine : public EndToEnd
{
protected:
    /// The plain run's output and the terminal's screen must be the same text.
    void expectSameAsWithoutTerminal(const Args& args, const ProcessResult& onTerminal)
    {
        const ProcessResult plain = lumclient(args);
        EXPECT_EQ(screen(onTerminal.err), plain.err);
        EXPECT_EQ(onTerminal.out.size(), plain.out.size());
    }
};

} // namespace

TEST_F(ProgressLine, AQuietScanKeepsOneLineOfCountsOnTheTerminal)
{
    server();
    const std::string tree = mkdir("tree");
    file("tree/a");
    file("tree/b", support::testSignature());
    // Failed last, and slow: three attempts 500 ms apart draw the final counts.
    ASSERT_EQ(::mkfifo((tree + "/c").c_str(), 0644), 0);
    const Args args = {"-q", "-s", "scan:" + tree + "/*"};

    const ProcessResult result = lumclient(args, onTerminal());
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> lines = drawn(result.err);
    ASSERT_GE(lines.size(), 2u) << result.err;
    // Nothing answered yet: no rate, rather than a rate of 0 that would read as a stall.
    EXPECT_EQ(lines.front(), counts(1, 0, 0, "-") + tree);
    EXPECT_THAT(lines.back(), MatchesRegex(counts(3, 1, 1, "[0-9]+") + tree));
    for (const std::string& line : lines)
        EXPECT_THAT(
            line,
            MatchesRegex("[1-3] files, [01] infected, [01] failed, ([0-9]+|-) files/s, " + tree));
    EXPECT_EQ(result.err.substr(0, 1), "\r");
    ASSERT_GE(result.err.size(), CLEAR.size());
    EXPECT_EQ(result.err.substr(result.err.size() - CLEAR.size()), CLEAR);
    EXPECT_EQ(screen(result.err), "");
    EXPECT_THAT(result.out, ::testing::HasSubstr("3 Files scanned.\n1 Viruses found.\n1 Errors."));
    expectSameAsWithoutTerminal(args, result);
}

TEST_F(ProgressLine, LogLinesAppearAboveTheLine)
{
    // Reset once: a debug line while the first file's line is on the terminal.
    const std::string path = file("victim");
    server("scan:" + path + "\t1\treset\tpartial");
    const Args args = {"-q", "scan:" + path};
    const ProcessResult result = lumclient(args, onTerminal());
    ASSERT_FALSE(result.timedOut);
    const std::string first = "\r" + counts(1, 0, 0, "-") + Dir + "\x1b[K";
    EXPECT_EQ(result.err.substr(0, first.size() + CLEAR.size() + RESET.size()),
              first + CLEAR + RESET);
    EXPECT_EQ(screen(result.err), RESET);
}

TEST_F(ProgressLine, TheDirectoryIsShownEscapedAndCutToTheWidth)
{
    server();
    // A terminal would obey the escape sequence and the C1 control (U+009B, a CSI).
    // Named through its parent: a pattern would take the '[' for a class.
    const std::string awkward = "awk/new\nline\x1b[31m\xc2\x9b\xff\xc3\xa9";
    const std::string parent = mkdir("awk");
    mkdir(awkward);
    file(awkward + "/f");
    const std::string deep = mkdir(std::string(150, 'd'));
    const std::string deepFile = file(std::string(150, 'd') + "/f");
    const std::string head = counts(1, 0, 0, "-");
    const struct
    {
        std::string name;
        std::string path;
        unsigned short columns;
        std::string line;
    } cases[] = {
        {"control characters, a C1 control and a byte outside UTF-8", parent, 200,
         head + Dir + "/awk/new\\nline\\x1b[31m\\xc2\\x9b\\xff\xc3\xa9"},
        {"wider than the terminal", deepFile, 100,
         head + "..." + deep.substr(deep.size() - (99 - head.size() - 3))},
        {"no room for the directory", deepFile, 30, head.substr(0, 29)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ProcessResult result =
            lumclient({"-q", "scan:" + c.path}, onTerminal(false, c.columns));
        const std::vector<std::string> lines = drawn(result.err);
        ASSERT_FALSE(lines.empty()) << result.err;
        EXPECT_EQ(lines.front(), c.line);
        EXPECT_LT(lines.front().size(), c.columns);
        EXPECT_EQ(screen(result.err), "");
    }
}

TEST_F(ProgressLine, NothingIsDrawnWhereTheLineDoesNotBelong)
{
    server();
    const std::string path = file("a");
    const std::string echo = path + "\tOK\n";
    ProcessOptions turnedOff = onTerminal();
    turnedOff.env["LUMCLIENT_PROGRESS"] = "0";
    const struct
    {
        std::string name;
        Args args;
        ProcessOptions options;
        std::string err;
    } cases[] = {
        {"standard error is not a terminal", {"-q", "scan:" + path}, ProcessOptions(), ""},
        {"turned off", {"-q", "scan:" + path}, turnedOff, ""},
        {"the echo on the same terminal", {"scan:" + path}, onTerminal(true), echo},
        {"a raw command", {"version"}, onTerminal(), "\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ProcessResult result = lumclient(c.args, c.options);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, 0);
    }

    // The echo elsewhere leaves the terminal to the line.
    const ProcessResult elsewhere = lumclient({"scan:" + path}, onTerminal());
    EXPECT_EQ(elsewhere.out, echo);
    EXPECT_EQ(drawn(elsewhere.err), Args{counts(1, 0, 0, "-") + Dir});
    EXPECT_EQ(screen(elsewhere.err), "");
}
