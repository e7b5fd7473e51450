// Names and replies holding control characters: shown escaped on a terminal, where they
// would be obeyed, and passed on byte for byte to a pipe or a file, where they are data.

#include "EndToEnd.h"

#include "support/ScriptSyntax.h"
#include "support/TestContent.h"

using HostileName = EndToEnd;
using Args = std::vector<std::string>;

namespace
{

// An escape sequence, a window title, a carriage return, DEL, a C1 control (CSI), a byte
// outside UTF-8 and a real letter.
const std::string NAME = "a\x1b[31mb\x1b]0;t\x07"
                         "c\rd\x7f\xc2\x9b\xff\xc3\xa9";
const std::string SHOWN = "a\\x1b[31mb\\x1b]0;t\\x07c\\rd\\x7f\\xc2\\x9b\\xff\xc3\xa9";

std::string summary(const std::string& path, const std::string& reply)
{
    return RULE + "\n" + path + "\n\t" + reply + "\n" + RULE +
           "\n1 Files scanned.\n1 Viruses found.\n0 Errors.\nin TIME\n\n";
}

ProcessOptions terminal(bool stdoutToo)
{
    ProcessOptions options;
    options.err = support::ChildProcess::Output::terminal();
    if (stdoutToo)
        options.out = options.err;
    options.env["LUMCLIENT_PROGRESS"] = "0";
    return options;
}

} // namespace

TEST_F(HostileName, TheEchoAndTheSummaryAreEscapedOnATerminalOnly)
{
    server();
    // Named through its folder: a pattern would take the '[' for a class.
    mkdir("h");
    file("h/" + NAME, support::testSignature());
    const std::string raw = Dir + "/h/" + NAME;
    const std::string shown = Dir + "/h/" + SHOWN;
    const auto line = [](const std::string& path)
    { return path + "\tstandin: " + path + ": EICAR-Test-File\n"; };
    const auto report = [](const std::string& path)
    { return summary(path, "standin: " + path + ": EICAR-Test-File"); };
    const Args args = {"-s", "scan:" + Dir + "/h"};

    // On the terminal, standard output's bytes arrive among standard error's.
    const ProcessResult onTerminal = lumclient(args, terminal(true));
    EXPECT_EQ(withoutTime(onTerminal.err), line(shown) + report(shown));

    const ProcessResult piped = lumclient(args, terminal(false));
    EXPECT_EQ(withoutTime(piped.out), line(raw) + report(raw));
    EXPECT_EQ(piped.err, "");

    const ProcessResult plain = lumclient(args);
    EXPECT_EQ(withoutTime(plain.out), line(raw) + report(raw));
}

TEST_F(HostileName, ALineFeedOrATabInANameCannotForgeALineOnATerminal)
{
    // Read as lines, the name would add a line that reads as another file's clean result.
    mkdir("x\n");
    mkdir("x\n/srv");
    const std::string raw = file("x\n/srv/ok\tOK");
    const std::string shown = Dir + "/x\\n/srv/ok\\tOK";
    const std::string reply = "E1: x: Virus";
    server("scan:" + support::encodeEscapes(raw) + "\t0\treply\t" + reply);
    const Args args = {"-s", "scan:" + Dir + "/x*"};
    const ProcessResult onTerminal = lumclient(args, terminal(true));
    EXPECT_EQ(withoutTime(onTerminal.err), shown + "\t" + reply + "\n" + summary(shown, reply));
    // To a pipe every byte stays: the echo line is an interface.
    const ProcessResult plain = lumclient(args);
    EXPECT_EQ(withoutTime(plain.out), raw + "\t" + reply + "\n" + summary(raw, reply));
}

TEST_F(HostileName, LogLinesAreEscapedWhenStandardErrorIsATerminal)
{
    const std::string pattern = Dir + "/x\x1b]0;t\x07\x1b[2J";
    const std::string shown = Dir + "/x\\x1b]0;t\\x07\\x1b[2J";
    const ProcessResult onTerminal = lumclient({"scan:" + pattern}, terminal(false));
    EXPECT_EQ(onTerminal.err, "Error: No match: " + shown + "\n");
    const ProcessResult plain = lumclient({"scan:" + pattern});
    EXPECT_EQ(plain.err, "Error: No match: " + pattern + "\n");
}

TEST_F(HostileName, ARawReplyIsEscapedOnATerminalWithItsLettersWhole)
{
    // A letter cut between two chunks is still one letter.
    server("version\t0\tchunks\t20\tv\\x1b[2J r\\xc3\t\\xa9s\\x9b");
    const ProcessResult onTerminal = lumclient({"version"}, terminal(true));
    EXPECT_EQ(onTerminal.err, "v\\x1b[2J r\xc3\xa9s\\x9b\n");
    const ProcessResult plain = lumclient({"version"});
    EXPECT_EQ(plain.out, "v\x1b[2J r\xc3\xa9s\x9b");
    EXPECT_EQ(plain.err, "\n");
}
