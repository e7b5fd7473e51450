#include "EndToEnd.h"

#include "support/FileText.h"

#include <Poco/File.h>

#include <set>
#include <sys/stat.h>
#include <unistd.h>

using CommandLine = EndToEnd;
using Args = std::vector<std::string>;
using ::testing::MatchesRegex;

namespace
{

struct Setting
{
    // Both fields are compared as literal text with what the client prints, so a limit changed in
    // the client has to be changed in the table as well.
    std::string variable;
    std::string range;
};

/// Every setting and what it takes, as the help lists it and a refusal says it.
const Setting SETTINGS[] = {
    {"LUMCLIENT_TIMEOUT", "seconds from 0.001 to 1000000000"},
    {"LUMCLIENT_JOBS", "a whole number from 1 to 256"},
    {"LUMCLIENT_MAX_REPLY", "a whole number from 1 to 1099511627776"},
    {"LUMCLIENT_SERVER_WAIT", "seconds from 0 to 1000000000"},
    {"LUMCLIENT_PROGRESS", "a whole number from 0 to 1"},
    {"LUMCLIENT_STATUS", "a whole number from 0 to 1"},
};

std::string rangeOf(const std::string& variable)
{
    for (const Setting& setting : SETTINGS)
        if (setting.variable == variable)
            return setting.range;
    // A misspelt variable in a test's table shows up as this text in the failed comparison.
    return "no such setting";
}

// The complaint goes to standard output and the usage text itself to standard error, so the tests
// check the two separately. The complaint starts with the program's path as it was run.
std::string usageOut()
{
    return std::string(LUMCLIENT_BIN) + ": invalid options or syntax\n\n";
}

} // namespace

TEST_F(CommandLine, BadOrMissingCommandShowsTheUsageText)
{
    // The server runs although no request is expected: only then does the empty list at the end
    // prove that the client sent nothing.
    support::StandInProcess& lumserver = server();
    // The rows are a missing command, options without a command, unknown options with and without
    // a command, and an empty command. In the last row the empty command counts although "raw"
    // stands before it.
    for (const Args& args :
         {Args{}, Args{"-s"}, Args{"-s", "-q", "-x"}, Args{"-z"}, Args{"-z", "scan:/nothing"},
          Args{"--nosuch", "raw"}, Args{"-S", "raw"}, Args{"raw", ""}})
    {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ProcessResult result = lumclient(args);
        EXPECT_EQ(result.out, usageOut());
        EXPECT_EQ(result.err, USAGE);
        EXPECT_EQ(result.status, 0);
    }
    EXPECT_TRUE(lumserver.requests().empty());
}

TEST_F(CommandLine, HelpAndVersionAreAskedForAsWritten)
{
    support::StandInProcess& lumserver = server("--help\t0\treply\traw");
    // The help names every option and every setting with its range; the rest is prose.
    const std::string help = lumclient({"--help"}).out;
    ASSERT_THAT(help, ::testing::StartsWith("Usage: lumclient [options] <command>\n"));
    for (const std::string option :
         {"-s, --Summary",          "-q, --Quiet",       "-x, --XMLWriter",
          "-f, --file-list FILE",   "-0, --null",        "    --exclude-dir DIR",
          "    --move DIR",         "    --copy DIR",    "    --restore DIR/NAME",
          "    --restore-into DIR", "    --json FILE",   "    --one-file-system",
          "    --list DIR",         "-h, --help",        "--version",
          "scan:PATTERN",           "NAME#scan:PATTERN", "NAME#scan: ",
          LUMCLIENT_CONFIG_FILE,    "LUMCLIENT_CONFIG",  "Exit status:"})
        EXPECT_THAT(help, ::testing::HasSubstr(option));
    for (const Setting& setting : SETTINGS)
    {
        const std::size_t at = help.find("  " + setting.variable);
        ASSERT_NE(at, std::string::npos) << setting.variable;
        const std::size_t next = help.find("\n  LUMCLIENT_", at + 1);
        EXPECT_NE(help.substr(at, next - at).find(setting.range), std::string::npos)
            << setting.variable << " without " << setting.range;
    }
    const std::string version = std::string("lumclient ") + LUMCLIENT_VERSION + "\n";
    ASSERT_THAT(version, MatchesRegex("lumclient [0-9]+\\.[0-9]+\\.[0-9]+\n"));
    const std::string target = "scan:" + file("a");
    // Neither needs a configuration or valid settings, and nothing else is done.
    ProcessOptions broken;
    broken.env["LUMCLIENT_CONFIG"] = Dir + "/absent.ini";
    broken.env["LUMCLIENT_JOBS"] = "0";
    broken.env["LUMCLIENT_STATUS"] = "1";
    const struct
    {
        Args args;
        ProcessOptions options;
        std::string out;
    } cases[] = {
        {{"-h"}, {}, help},
        {{"--help"}, {}, help},
        {{"-s", target, "--help"}, {}, help},
        {{"-z", "-s", "-s", "-h"}, {}, help},
        {{"-h"}, broken, help},
        {{"--help", "--version"}, {}, help},
        {{"--version"}, {}, version},
        {{"--version", "-h", target}, broken, version},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProcessResult result = lumclient(c.args, c.options);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
    EXPECT_TRUE(lumserver.requests().empty());

    // Other spellings stay what they were: the usage text, or after "--" a raw command.
    for (const std::string other :
         {"--hel", "--HELP", "-help", "--help=1", "-H", "--ver", "--versions", "-hs", "---help"})
    {
        SCOPED_TRACE(other);
        const ProcessResult result = lumclient({other, target});
        EXPECT_EQ(result.out, usageOut());
        EXPECT_EQ(result.err, USAGE);
    }
    const ProcessResult raw = lumclient({"--", "--help"});
    EXPECT_EQ(raw.out, "raw");
    EXPECT_EQ(lumserver.requests(), Args{"--help"});
}

TEST_F(CommandLine, OptionComplaintsAbortWithTheParsersText)
{
    support::StandInProcess& lumserver = server();
    const std::string target = "scan:" + file("a");
    // The complaint about a repeated option names its long form even when only "-s" was typed.
    // Short options cannot be joined, so "-sq" is read as "-s" with an unwanted argument, and a
    // switch such as "--Quiet" takes no value.
    const struct
    {
        Args args;
        std::string err;
    } cases[] = {
        {{"-s", "-s", target}, "Error: Option must not be given more than once: Summary\n"},
        {{"--Summary", "-s", target}, "Error: Option must not be given more than once: Summary\n"},
        {{"-sq", target}, "Error: Unexpected option argument: sq\n"},
        {{target, "--Quiet=1"}, "Error: Unexpected option argument: Quiet=1\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProcessResult result = lumclient(c.args);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err + "aborting.\n");
        EXPECT_EQ(result.status, 0);
    }
    EXPECT_TRUE(lumserver.requests().empty());
}

TEST_F(CommandLine, OptionsCountWhereverTheyStand)
{
    server();
    const std::string path = file("a");
    // Options may follow the command, and long ones may be shortened and written in another case,
    // as "--sum" and "--q" are. Help and version are stricter: "--hel" and "--HELP" give the usage
    // text.
    for (const Args& args :
         {Args{"-s", "-q", "scan:" + path}, Args{"scan:" + path, "-q", "-s"},
          Args{"--Summary", "scan:" + path, "--Quiet"}, Args{"--sum", "--q", "scan:" + path}})
    {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ProcessResult result = lumclient(args);
        // With both options the file's own line is missing and only the closing block remains. The
        // elapsed time varies, so it is matched by pattern, but the fixed "00:00:" still requires
        // the run to take less than a minute.
        EXPECT_THAT(result.out, ::testing::MatchesRegex("=+\n1 Files scanned\\.\n0 Viruses "
                                                        "found\\.\n0 Errors\\.\nin "
                                                        "00:00:[0-9][0-9]\\.[0-9]{3}\n\n"));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
}

TEST_F(CommandLine, TheLastCommandWins)
{
    support::StandInProcess& lumserver = server();
    const std::string a = file("a");
    const std::string b = file("b");
    const ProcessResult result = lumclient({"scan:" + a, "scan:" + b});
    // The whole output is compared, so a line about the first file would fail the test.
    EXPECT_EQ(result.out, b + "\tOK\n");
    EXPECT_EQ(lumserver.requests(), Args{"scan:" + b});
}

TEST_F(CommandLine, TheHeadOfTheCommandDecidesWhatIsSent)
{
    support::StandInProcess& lumserver = server("*\t0\treply\tOK");
    const std::string f = file("f");
    // A colon inside the path shows that only the first colon of a command ends its head.
    const std::string colon = file("a:b");
    // An empty name before "#" is dropped, so "#scan:" is sent as "scan:". In "a#scan#b:" the part
    // between "scan" and the colon is lost, and "a#scan:" is sent. Heads that differ from "scan"
    // in case or by a space go out exactly as typed, as do commands without a path.
    const struct
    {
        std::string command;
        std::string request;
    } cases[] = {
        {"scan:" + f, "scan:" + f},
        {"daily#scan:" + f, "daily#scan:" + f},
        {"#scan:" + f, "scan:" + f},
        {"a#scan#b:" + f, "a#scan:" + f},
        {"scan:" + colon, "scan:" + colon},
        {"a#b#scan:" + f, "a#b#scan:" + f},
        {"a##scan:" + f, "a##scan:" + f},
        {"SCAN:" + f, "SCAN:" + f},
        {"scan :" + f, "scan :" + f},
        {"Scan:" + f, "Scan:" + f},
        {"version", "version"},
        {":", ":"},
    };
    std::size_t seen = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.command);
        const ProcessResult result = lumclient({c.command});
        EXPECT_EQ(result.status, 0);
        const Args requests = lumserver.requests();
        // The server keeps its list from row to row, so one more entry than before means that this
        // run sent exactly one request. The ASSERT also keeps back() from being called on an empty
        // list.
        ASSERT_EQ(requests.size(), seen + 1);
        EXPECT_EQ(requests.back(), c.request);
        seen = requests.size();
    }
}

TEST_F(CommandLine, ARawCommandEchoesTheReplyAsItArrives)
{
    for (const std::string kind : {"unix", "tcp"})
    {
        // The single tabs separate the fields of the script. The tab inside the reply is written
        // with a doubled backslash, so that it passes through as an escape and does not split the
        // chunk in two.
        support::StandInProcess& lumserver =
            server("status\t0\tchunks\t100\tup \tand\\trunning", kind);
        // Quiet has no effect on a raw command: both rows expect the full reply.
        for (const Args& args : {Args{"status"}, Args{"-q", "status"}})
        {
            SCOPED_TRACE(kind + " " + ::testing::PrintToString(args));
            const ProcessResult result = lumclient(args);
            EXPECT_EQ(result.out, "up and\trunning");
            // The closing newline goes to standard error, so standard output holds the bytes of
            // the reply and nothing else.
            EXPECT_EQ(result.err, "\n");
            EXPECT_EQ(result.status, 0);
        }
        // Each kind of socket has its own server and list, so two runs make two requests here and
        // not four.
        EXPECT_EQ(lumserver.requests(), (Args{"status", "status"}));
    }
}

TEST_F(CommandLine, NoServerAtTheAddress)
{
    // No server is started in this test, so the configured socket file does not exist.
    const ProcessResult result = lumclient({"version"});
    EXPECT_EQ(result.out, "");
    // Error 2 is ENOENT: the socket file is absent, which differs from a socket that refuses the
    // connection.
    EXPECT_EQ(result.err, "sendRequest : SocketConnectingException : error while connecting " +
                              Dir + "/nobody.sock errno:2\n\n");
    EXPECT_EQ(result.status, 0);
}

TEST_F(CommandLine, TheBuiltInConfigurationFallsBackToTheDefaultAddress)
{
    // An installed configuration would be loaded instead, and its address could be that of a real
    // server, so the test is skipped.
    if (Poco::File(LUMCLIENT_CONFIG_FILE).exists())
        GTEST_SKIP() << LUMCLIENT_CONFIG_FILE << " is there: the fallback cannot be seen";
    const std::string fallback = "cannot load config, trying default path :/tmp/lumsock\n";
    // The directory does not exist, so the pattern matches no file and nothing is asked of a
    // server that may be listening at the default address on this machine.
    const std::string nothing = Dir + "/missing/*";
    // Empty is as good as unset: the built-in path.
    ProcessOptions options;
    options.env["LUMCLIENT_CONFIG"] = "";
    const ProcessResult result = lumclient({"scan:" + nothing}, options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, "");
    // The fallback notice comes first, and the missing match is reported after it without any
    // connection error.
    EXPECT_EQ(result.err, fallback + "Error: No match: " + nothing + "\n");
    EXPECT_EQ(result.status, 0);
}

TEST_F(CommandLine, ANamedConfigurationWithoutTheKeyAborts)
{
    // A pattern that matches nothing: even a client that fell back would send nothing.
    const std::string nothing = "scan:" + Dir + "/missing/*";
    // Each text lacks the key in a different way, yet all must end in the same message.
    // "Socket:/x" is among them because a colon does not separate key and value here.
    const struct
    {
        std::string name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"another section", "[other]\nSocket=/x\n"},
        {"before any section", "Socket=/x\n[common]\n"},
        {"a typo in the key", "[common]\nSockets=/x\n"},
        {"a colon for the equals sign", "[common]\nSocket:/x\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        writeConfig(c.text);
        // With "-s" no summary may appear either: the run aborts before there is anything to sum
        // up.
        for (const Args& args : {Args{nothing}, Args{"-s", nothing}})
        {
            const ProcessResult result = lumclient(args);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err,
                      "Error: Not found: " + Config + ": no key common.Socket\naborting.\n");
            EXPECT_EQ(result.status, 0);
        }
    }

    // Section and key ignore case, as the INI reader does.
    support::StandInProcess& lumserver = server();
    const std::string path = file("a");
    writeConfig("[Common]\nSOCKET = " + lumserver.address() + "\n");
    EXPECT_EQ(lumclient({"scan:" + path}).out, path + "\tOK\n");
}

TEST_F(CommandLine, ANamedConfigurationThatCannotBeReadAborts)
{
    support::StandInProcess& lumserver = server("", "tcp");
    const std::string target = "scan:" + file("a");
    // The file is a copy of the configuration that works, so its permissions are the only thing
    // that can make it fail.
    const std::string unreadable = file("unreadable.ini", support::readFile(Config));
    ::chmod(unreadable.c_str(), 0);
    const struct
    {
        std::string name;
        std::string config;
        std::string err;
    } cases[] = {
        {"absent", Dir + "/absent.ini", "File not found: " + Dir + "/absent.ini"},
        {"a directory", mkdir("config.d"),
         "Cannot open file: " + Dir + "/config.d: not a regular file"},
        {"unreadable", unreadable, "Access to file denied: " + unreadable},
    };
    ProcessOptions options;
    // Root reads every file: drop to an unprivileged user, who reaches the server over TCP.
    if (::geteuid() == 0)
        options.uid = 65534;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The runs that follow use this file as their configuration.
        Config = c.config;
        // The empty argument list would normally give the usage text. Expecting the configuration
        // error instead pins the order: the configuration is loaded before a missing command is
        // complained of.
        for (const Args& args : {Args{target}, Args{"-s", target}, Args{"version"}, Args{}})
        {
            SCOPED_TRACE(::testing::PrintToString(args));
            const ProcessResult result = lumclient(args, options);
            EXPECT_FALSE(result.timedOut);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "Error: " + c.err + "\naborting.\n");
            EXPECT_EQ(result.status, 0);
        }
    }
    EXPECT_TRUE(lumserver.requests().empty());
}

TEST_F(CommandLine, AnEmptyAddressFailsLikeAnyOtherMissingServer)
{
    writeConfig("[common]\nSocket=\n");
    const ProcessResult result = lumclient({"version"});
    // The two spaces before "errno" are intended: the empty address is printed between them.
    EXPECT_EQ(result.err,
              "sendRequest : SocketConnectingException : error while connecting  errno:2\n\n");
}

TEST_F(CommandLine, TheConfigurationCanHoldATCPAddress)
{
    support::StandInProcess& lumserver = server("version\t0\treply\tv1", "tcp");
    // Makes sure the fixture handed out an address with a colon, for otherwise the test would pass
    // without trying the TCP form.
    ASSERT_NE(lumserver.address().find(':'), std::string::npos);
    const ProcessResult result = lumclient({"version"});
    EXPECT_EQ(result.out, "v1");
    EXPECT_EQ(result.err, "\n");
    EXPECT_EQ(lumserver.requests(), Args{"version"});
}

TEST_F(CommandLine, TheEnvironmentCanBoundTheServersSilence)
{
    // The server takes the request and never answers, so only the client's own time limit can end
    // the exchange.
    support::StandInProcess& lumserver = server("*\t0\tsilent");
    // Error 11 is EAGAIN on Linux, which a blocking read returns when the socket's receive timeout
    // runs out.
    const std::string stalled = "sendRequest : ESocketRead : error while reading (11 : Resource "
                                "temporarily unavailable)\n\n";
    // The least value is still a bound: one that rounded to zero would wait for ever.
    for (const std::string value : {"0.2", "0.001"})
    {
        SCOPED_TRACE(value);
        ProcessOptions options;
        options.env["LUMCLIENT_TIMEOUT"] = value;
        // This bounds the client process itself and is far longer than both settings. A client
        // that waited without end is reported through timedOut and does not hang the test.
        options.timeout = std::chrono::seconds(20);
        const ProcessResult result = lumclient({"version"}, options);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, stalled);
    }
    // One request per run: a raw command that times out is not sent again.
    EXPECT_EQ(lumserver.requests(), (Args{"version", "version"}));
}

TEST_F(CommandLine, SettingsAreReadByOneStrictRule)
{
    support::StandInProcess& lumserver = server();
    const std::string target = "scan:" + file("a");
    // Many values are near misses that a lenient number parser would accept: signs, blanks,
    // hexadecimal, exponents and trailing units. Others lie just past a limit, such as
    // "0.000999999" below 0.001 or "1099511627777", one above the maximum. "4294967297" is 2^32 +
    // 1 and would wrap to a valid 1 in a 32-bit integer.
    const struct
    {
        std::string variable;
        std::vector<std::string> values;
    } refused[] = {
        {"LUMCLIENT_TIMEOUT",
         {"abc",
          "0",
          "-1",
          "1s",
          " 5",
          "5 ",
          "+5",
          "0x10",
          "1e3",
          "1e-9",
          "0.0000005",
          "0.0009",
          "0.000999999",
          ".",
          "1.2.3",
          "1,5",
          "inf",
          "nan",
          "1000000001",
          "1000000000.0000001",
          "99999999999999999999999"}},
        {"LUMCLIENT_SERVER_WAIT", {"abc", "-1", " 5", "+5", "0x10", "1e3", "1e-9", "1000000001"}},
        {"LUMCLIENT_MAX_REPLY",
         {"0", "-1", " 5", "+5", "0x10", "1e3", "1.5", "16M", "1099511627777"}},
        {"LUMCLIENT_JOBS",
         {"0", "257", "x", "4x", "-1", " 4", " 8", "4 ", "+4", "0x10", "1e2", "4.0", "4294967297",
          "99999999999999999999999"}},
        {"LUMCLIENT_PROGRESS", {"off", "false", "on", "2", "-0", " 0", "0.5"}},
    };
    for (const auto& setting : refused)
        for (const std::string& value : setting.values)
        {
            SCOPED_TRACE(setting.variable + "='" + value + "'");
            ProcessOptions options;
            options.env[setting.variable] = value;
            options.timeout = std::chrono::seconds(20);
            // A raw command scans no files and has no use for a job count, yet a bad one stops it
            // too: the settings are checked before the kind of command matters.
            for (const Args& args : {Args{"-s", target}, Args{"version"}})
            {
                const ProcessResult result = lumclient(args, options);
                EXPECT_EQ(result.out, "");
                // The value is repeated exactly as given, blanks included, and followed by the
                // same range text that the help shows.
                EXPECT_EQ(result.err, "Error: Invalid argument: " + setting.variable + ": " +
                                          value + " (" + rangeOf(setting.variable) +
                                          ")\naborting.\n");
                EXPECT_EQ(result.status, 0);
            }
        }
    EXPECT_TRUE(lumserver.requests().empty());

    // An empty value is accepted like an unset variable. Leading zeros are allowed, and digits may
    // be missing on one side of the point, as in "5." and ".5", but not on both, since "." alone
    // is refused above. The smallest and largest values of the ranges for the timeout and the jobs
    // are included.
    const struct
    {
        std::string variable;
        std::vector<std::string> values;
    } taken[] = {
        {"LUMCLIENT_TIMEOUT",
         {"", "5", "5.", ".5", "0.001", "0.0010000001", "007", "300.000", "1000000000"}},
        {"LUMCLIENT_SERVER_WAIT", {"", "0", "30", "0.5"}},
        {"LUMCLIENT_JOBS", {"", "1", "8", "256", "016"}},
    };
    // A bound of a millisecond may run out on a busy machine: the file then fails, and the
    // setting was taken all the same.
    const std::set<std::string> tight = {"0.001", "0.0010000001"};
    std::size_t runs = 0;
    for (const auto& setting : taken)
        for (const std::string& value : setting.values)
        {
            SCOPED_TRACE(setting.variable + "='" + value + "'");
            ProcessOptions options;
            options.env[setting.variable] = value;
            const ProcessResult result = lumclient({target}, options);
            if (tight.count(value) != 0)
            {
                // substr(5) cuts the five characters of "scan:" and leaves the path. Searching
                // backwards from position 0 tests whether the output starts with it, so the file
                // is reported whatever its outcome was.
                EXPECT_EQ(result.out.rfind(target.substr(5) + "\t", 0), 0u) << result.out;
                EXPECT_EQ(result.err.find("Invalid argument"), std::string::npos) << result.err;
            }
            else
            {
                EXPECT_EQ(result.out, target.substr(5) + "\tOK\n");
                EXPECT_EQ(result.err, "");
            }
            ++runs;
        }
    // The count is a lower bound, because a file whose exchange runs out of time under the tight
    // settings may be asked about more than once in a single run.
    EXPECT_GE(lumserver.requests().size(), runs);
}
