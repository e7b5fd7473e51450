// The exit status: 0 whatever happens, unless LUMCLIENT_STATUS=1 asks it to tell the outcome.
// The setting changes nothing of the output.

#include "EndToEnd.h"

#include "support/TestContent.h"

#include <sys/stat.h>
#include <unistd.h>

using ExitStatus = EndToEnd;
using Args = std::vector<std::string>;

// Each case runs the client three times with the same arguments: with the setting absent, at 0 and
// at 1. The first two runs must exit with 0 and the third with the case's own status, while its
// output is held against that of the first.
TEST_F(ExitStatus, TheSettingMakesTheStatusTellTheOutcome)
{
    // TCP, so that an unprivileged user reaches the server too.
    server("nosuch\t0\treply\tERROR: unknown command", "tcp");
    // Kept aside because the loop below overwrites Config for every case, and most cases need the
    // one that points at the running server.
    const std::string config = Config;
    mkdir("clean");
    file("clean/a");
    // One clean file, one infected and one pipe that fails: the expected status is 1, so an
    // infection outranks a failure.
    mkdir("mixed");
    file("mixed/a");
    file("mixed/b", support::testSignature());
    ASSERT_EQ(::mkfifo((Dir + "/mixed/pipe").c_str(), 0644), 0);
    // The regular file is clean, so the status 2 expected here can come only from the pipe.
    mkdir("failed");
    file("failed/a");
    ASSERT_EQ(::mkfifo((Dir + "/failed/pipe").c_str(), 0644), 0);
    mkdir("closed");
    mkdir("closed/inner");
    file("closed/a");
    ::chmod((Dir + "/closed/inner").c_str(), 0);
    // Listed, but no entry's status may be read.
    mkdir("locked");
    // Created before the chmod below: without the search bit an unprivileged user could no longer
    // make a file in there.
    file("locked/a");
    ::chmod((Dir + "/locked").c_str(), 0644);
    // The length is given because a plain literal would end at the NUL; the five bytes are '/',
    // 'a', NUL, 'b' and the line feed.
    const std::string nulList = file("nul.list", std::string("/a\0b\n", 5));
    // The first path exists and is clean, so the second alone accounts for the failure.
    const std::string missingList = file("missing.list", Dir + "/clean/a\n" + Dir + "/none\n");
    const std::string noServer = file("noserver.ini", "[common]\nSocket=" + Dir + "/none.sock\n");
    const std::string noKey = file("nokey.ini", "[other]\n");
    const auto scan = [this](const std::string& name) { return "scan:" + Dir + "/" + name; };
    ProcessOptions nobody;
    // Root reads every directory.
    if (::geteuid() == 0)
        nobody.uid = 65534;
    // Every write to /dev/full fails with "no space left", which gives a failed write without
    // filling a disk.
    ProcessOptions full;
    full.out = support::ChildProcess::Output::file("/dev/full");
    ProcessOptions noWait;
    noWait.env["LUMCLIENT_SERVER_WAIT"] = "0";
    ProcessOptions badJobs;
    badJobs.env["LUMCLIENT_JOBS"] = "0";
    const struct
    {
        std::string name;
        Args args;
        ProcessOptions options;
        std::string config;
        // Expected only with the setting at 1: 0 for clean or answered, 1 for an infection, 2 for
        // a failure.
        int status;
    } cases[] = {
        {"every file clean", {"-s", scan("clean")}, {}, config, 0},
        {"a raw command answered", {"version"}, {}, config, 0},
        {"an infected file among failed ones", {"-s", scan("mixed")}, {}, config, 1},
        {"an infected file, then a failed write", {"-q", "-s", scan("mixed")}, full, config, 1},
        {"a failed file", {scan("failed")}, {}, config, 2},
        {"an unreadable directory", {scan("closed")}, nobody, config, 2},
        {"a pattern with no match", {"-s", scan("nothing")}, {}, config, 2},
        {"no server", {scan("clean")}, noWait, noServer, 2},
        {"no server for a raw command", {"version"}, {}, noServer, 2},
        {"an error reply to a raw command", {"nosuch"}, {}, config, 2},
        {"a bad setting", {scan("clean")}, badJobs, config, 2},
        {"a bad option", {"-z", scan("clean")}, {}, config, 2},
        {"an option given twice", {"-s", "-s", scan("clean")}, {}, config, 2},
        {"no command", {"-s"}, {}, config, 2},
        {"a configuration without the key", {scan("clean")}, {}, noKey, 2},
        {"a failed write", {scan("clean")}, full, config, 2},
        {"an entry whose status cannot be read", {scan("locked")}, nobody, config, 2},
        {"a listed path that names nothing", {"-f", missingList}, {}, config, 2},
        {"a list entry that ends the walk", {"-f", nulList}, {}, config, 2},
        {"a quarantine refused before the scan", {"--move", Dir, scan("clean")}, {}, config, 2},
        {"a failed write of the JSON lines", {"--json", "-", scan("clean")}, full, config, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Config = c.config;
        const ProcessResult byDefault = lumclient(c.args, c.options);
        EXPECT_EQ(byDefault.status, 0);
        // A copy, since the case is const and the setting must be added to its own environment,
        // not replace it.
        ProcessOptions options = c.options;
        options.env["LUMCLIENT_STATUS"] = "0";
        EXPECT_EQ(lumclient(c.args, options).status, 0);
        options.env["LUMCLIENT_STATUS"] = "1";
        const ProcessResult told = lumclient(c.args, options);
        EXPECT_EQ(told.status, c.status);
        // The elapsed time differs from run to run, so it is taken out of both sides.
        EXPECT_EQ(withoutTime(told.out), withoutTime(byDefault.out));
        EXPECT_EQ(told.err, byDefault.err);
    }
    ::chmod((Dir + "/locked").c_str(), 0755);
}

TEST_F(ExitStatus, AnInvalidSettingIsAFailure)
{
    support::StandInProcess& lumserver = server();
    const std::string target = "scan:" + file("a");
    // Above the range, not a number, a leading blank, and digits with a trailing letter: the value
    // must match as a whole.
    for (const std::string value : {"2", "yes", " 1", "01x"})
    {
        SCOPED_TRACE("'" + value + "'");
        ProcessOptions options;
        options.env["LUMCLIENT_STATUS"] = value;
        const ProcessResult result = lumclient({target}, options);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Error: Invalid argument: LUMCLIENT_STATUS: " + value +
                                  " (a whole number from 0 to 1)\naborting.\n");
        // Failure is told by the status even though the setting never validly asked for it.
        EXPECT_EQ(result.status, 2);
    }
    // Checked after all four runs: a bad value stops the client before it sends anything.
    EXPECT_TRUE(lumserver.requests().empty());
}
