// Standard output that goes away or fills up: the client ends or says so, as a filter does.

#include "EndToEnd.h"

#include "support/TestContent.h"

#include <csignal>
#include <cstdio>

using Output = EndToEnd;
using Args = std::vector<std::string>;

namespace
{

// Runs the client with a standard output that breaks in three ways: a pipe whose reader leaves, a
// full device, and descriptors closed before the start. Each test checks what reaches stderr, the
// exit status and how many requests the server got, which shows how soon the client stopped. Where
// one server serves several cases, its request list keeps growing, so seen holds the count before
// a case and the difference is compared.
const std::string FULL = "Error: Cannot write file: standard output: No space left on device\n"
                         "aborting.\n";

} // namespace

TEST_F(Output, AClosedOutputEndsTheScan)
{
    // An empty first chunk 10 ms before the reply: the whole tree would take seconds.
    support::StandInProcess& lumserver = server("*\t0\tchunks\t10\t\tOK");
    const std::string tree = mkdir("tree");
    constexpr int FILES = 300;
    for (int i = 0; i < FILES; ++i)
        file("tree/f" + std::to_string(i));
    ProcessOptions options;
    options.env["LUMCLIENT_CONFIG"] = Config;
    options.timeout = std::chrono::seconds(60);
    // Run by bash for PIPESTATUS, which holds the client's own status where $? would be that of
    // head. The line head prints goes to /dev/null, so out holds nothing but that number.
    const ProcessResult result =
        runProcess({"/bin/bash", "-c", "\"$@\" | head -n 1 >/dev/null; echo \"${PIPESTATUS[0]}\"",
                    "bash", LUMCLIENT_BIN, "scan:" + tree},
                   options);
    ASSERT_FALSE(result.timedOut);
    // A shell reports death by a signal as 128 plus its number: SIGPIPE is 13, hence 141.
    EXPECT_EQ(result.out, std::to_string(128 + SIGPIPE) + "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_LT(lumserver.requests().size(), 10u);
}

TEST_F(Output, AFailedWriteIsReportedOnceAndEndsTheCommand)
{
    support::StandInProcess& lumserver = server();
    mkdir("tree");
    const std::vector<std::string> files = {
        file("tree/a"), file("tree/b", support::testSignature()), file("tree/c")};
    const std::string tree = "scan:" + Dir + "/tree/*";
    const struct
    {
        std::string name;
        Args args;
        std::size_t requests; // the echo's failure ends the walk after its first file
    } cases[] = {
        {"the echo", {"-s", "-x", tree}, 1},
        {"the summary", {"-q", "-s", "-x", tree}, 3},
        {"the XML report", {"-q", "-x", tree}, 3},
        {"a raw command's reply", {"version"}, 1},
        {"the help", {"--help"}, 0},
    };
    std::size_t seen = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProcessOptions options;
        // Every write to /dev/full fails with ENOSPC, the reason that ends the first line of FULL.
        options.out = support::ChildProcess::Output::file("/dev/full");
        const ProcessResult result = lumclient(c.args, options);
        EXPECT_EQ(result.err, FULL);
        EXPECT_EQ(result.status, 0);
        const std::size_t requests = lumserver.requests().size();
        EXPECT_EQ(requests - seen, c.requests);
        seen = requests;
    }
}

TEST_F(Output, StandardDescriptorsClosedAtStartFailAsClosedOnes)
{
    // None of the program's own descriptors may take their place: a write to a closed
    // standard output is refused, a closed standard input gives no list.
    support::StandInProcess& lumserver = server();
    mkdir("tree");
    for (const char* name : {"tree/a", "tree/b", "tree/c"})
        file(name);
    const std::string tree = "scan:" + Dir + "/tree";
    const struct
    {
        const char* closing;
        Args args;
        std::string err;
        std::size_t requests;
    } cases[] = {
        {">&-", {tree}, "Error: Cannot write file: standard output: Bad file descriptor\n", 1},
        {">&- 2>&- <&-", {tree}, "", 1},
        {"<&-", {"-f", "-"}, "Error: Cannot open file: standard input: Bad file descriptor\n", 0},
    };
    std::size_t seen = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.closing);
        ProcessOptions options;
        options.env["LUMCLIENT_CONFIG"] = Config;
        options.env["LUMCLIENT_STATUS"] = "1";
        options.timeout = std::chrono::seconds(60);
        // The exec applies the redirection and then replaces the shell, so the client starts with
        // the descriptors closed and its status is the one read. The word sh after the script
        // becomes $0, which leaves the client and its arguments to "$@".
        Args argv{"/bin/sh", "-c", std::string("exec \"$@\" ") + c.closing, "sh", LUMCLIENT_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessResult result = runProcess(argv, options);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(result.out, "");
        // With stderr closed too, the second case has no message to compare; its status 2 is what
        // tells of the failure.
        EXPECT_EQ(result.err, c.err.empty() ? "" : c.err + "aborting.\n");
        EXPECT_EQ(result.status, 2);
        const std::size_t requests = lumserver.requests().size();
        EXPECT_EQ(requests - seen, c.requests);
        seen = requests;
    }
}
