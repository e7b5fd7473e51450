// Servers and limits that try to make the client hold too much or wait for ever: every
// exchange keeps its bounds, and files in flight print what one file at a time prints.

#include "EndToEnd.h"

#include <string>
#include <vector>

using ::testing::MatchesRegex;

namespace
{

const std::string STALLED =
    "sendRequest : ESocketRead : error while reading (11 : Resource temporarily unavailable)\n";

/// Three files a, b and c in a tree; b is the one the server treats badly.
class HostileServer : public EndToEnd
{
protected:
    void SetUp() override
    {
        EndToEnd::SetUp();
        Tree = mkdir("tree");
        for (const char* name : {"a", "b", "c"})
            file(std::string("tree/") + name);
        Victim = Tree + "/b";
    }

    /// A scan of the tree with jobs in flight, against a fresh server with the rule for b.
    ProcessResult scan(const std::string& rule, const std::string& jobs,
                       std::map<std::string, std::string> env)
    {
        server("scan:" + Victim + "\t" + rule);
        ProcessOptions options;
        options.env = std::move(env);
        options.env["LUMCLIENT_JOBS"] = jobs;
        return lumclient({"-s", "scan:" + Tree}, options);
    }

    /// lumclient under a shell's ulimit (such as "-n 32"), with the configuration and env.
    ProcessResult limited(const std::string& limit, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env)
    {
        std::vector<std::string> argv{"/bin/sh", "-c", "ulimit " + limit + " && exec \"$@\"", "sh",
                                      LUMCLIENT_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        ProcessOptions options;
        options.env = env;
        options.env["LUMCLIENT_CONFIG"] = Config;
        return runProcess(argv, options);
    }

    std::size_t timesAsked(const std::string& path) const
    {
        std::size_t count = 0;
        for (const std::string& request : Server->requests())
            count += request == "scan:" + path ? 1 : 0;
        return count;
    }

    /// The echo of b in a scan's output, or "(none)".
    std::string victimEcho(const std::string& out) const
    {
        const std::string head = Victim + "\t";
        const std::size_t at = out.find(head);
        if (at == std::string::npos || (at > 0 && out[at - 1] != '\n'))
            return "(none)";
        const std::size_t end = out.find('\n', at);
        return out.substr(at + head.size(), end - at - head.size());
    }

    /// Everything after the echo: the summary when b's reply is reply.
    std::string summary(const std::string& reply) const
    {
        return RULE + "\n" + Victim + "\n" + reply + "\n" + RULE +
               "\n3 Files scanned.\n0 Viruses found.\n1 Errors.\nin TIME\n\n";
    }

    static std::string afterEcho(const std::string& out)
    {
        const std::size_t at = out.find(RULE + "\n");
        return at == std::string::npos ? out : withoutTime(out.substr(at));
    }

    std::string Tree;
    std::string Victim;
};

} // namespace

TEST_F(HostileServer, ARepliesBoundsHoldAndInFlightPrintsWhatOneAtATimePrints)
{
    const std::string first(10240, 'A');
    const std::string second(10240, 'B');
    const struct
    {
        std::string name;
        std::string rule; // USES<TAB>ACTION... for b
        std::map<std::string, std::string> env;
        std::string echo;
        std::string reply;
        std::string err;
        std::size_t asked;
    } cases[] = {
        // Cut at the bound, never asked again: the bytes up to it are echoed.
        {"a reply over the size bound",
         "0\tbig\t300000",
         {{"LUMCLIENT_MAX_REPLY", "100000"}},
         std::string(100000, 'A'),
         "ERROR: reply longer than 100000 bytes",
         "sendRequest : reply longer than 100000 bytes\n",
         1},
        {"a reply of exactly the bound",
         "1\tbig\t100000\n*\t0\tscan",
         {{"LUMCLIENT_MAX_REPLY", "100000"}},
         std::string(100000, 'A'),
         "",
         "",
         1},
        // A pause after a whole number of receive chunks: what came is kept, every attempt.
        {"a pause after 10 240 bytes",
         "0\tchunks\t5000\t" + first + "\tX",
         {{"LUMCLIENT_TIMEOUT", "0.4"}},
         repeated(first, 3),
         "ERROR",
         repeated(STALLED, 3),
         3},
        {"a pause after 20 480 bytes",
         "0\tchunks\t5000\t" + first + second + "\tX",
         {{"LUMCLIENT_TIMEOUT", "0.4"}},
         repeated(first + second, 3),
         "ERROR",
         repeated(STALLED, 3),
         3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ProcessResult one = scan(c.rule, "1", c.env);
        EXPECT_EQ(timesAsked(Victim), c.asked);
        const ProcessResult many = scan(c.rule, "16", c.env);
        EXPECT_EQ(timesAsked(Victim), c.asked);
        // Compared as booleans and sizes: a failure must not print megabytes.
        const std::string echo = victimEcho(one.out);
        EXPECT_EQ(echo.size(), c.echo.size());
        EXPECT_TRUE(echo == c.echo);
        if (c.reply.empty()) // within the bound: an infection report like any other
            EXPECT_NE(one.out.find("1 Viruses found."), std::string::npos);
        else
            EXPECT_EQ(afterEcho(one.out), summary(c.reply));
        EXPECT_EQ(one.err, c.err);
        EXPECT_EQ(many.out.size(), one.out.size());
        EXPECT_TRUE(withoutTime(many.out) == withoutTime(one.out));
        EXPECT_EQ(many.err, one.err);
    }
}

TEST_F(HostileServer, ATricklingServerIsCutAtTheWholeExchangeBoundAndAskedAgain)
{
    // A byte every 100 ms is never silent for the 0.5 s bound; the whole bound is twice that.
    const std::string rule = "0\tchunks\t100" + repeated("\tx", 200);
    const std::string cut = "sendRequest : exchange not over within 1000 ms\n";
    for (const char* jobs : {"1", "16"})
    {
        SCOPED_TRACE(std::string("LUMCLIENT_JOBS=") + jobs);
        const ProcessResult result = scan(rule, jobs, {{"LUMCLIENT_TIMEOUT", "0.5"}});
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(result.err, repeated(cut, 3));
        EXPECT_EQ(timesAsked(Victim), 3u);
        // How many bytes came in each second depends on timing, not what the summary says.
        EXPECT_THAT(victimEcho(result.out), MatchesRegex("x+"));
        EXPECT_EQ(afterEcho(result.out), summary("ERROR"));
    }
}

TEST_F(HostileServer, LimitsOfTheProcessAreMetUpFront)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's runtime needs descriptors and address space of its own.
    GTEST_SKIP() << "not under a sanitizer";
#endif
    const std::string big = mkdir("big");
    files(big, 200);
    server();
    const std::vector<std::string> args{"-s", "scan:" + big};
    const ProcessResult one = limited("-n 1024", args, {{"LUMCLIENT_JOBS", "1"}});
    ASSERT_EQ(one.err, "");
    ASSERT_NE(one.out.find("200 Files scanned."), std::string::npos);
    const struct
    {
        std::string name;
        std::string limit;
        std::string err;
    } cases[] = {
        // Fewer connections than asked for, said once; the scan is whole.
        {"descriptors for fewer than 64", "-n 32",
         "ScanClient: [0-9]+ files in flight instead of 64: the descriptor limit is 32\n"},
        // Small thread stacks: 64 exchange threads fit a modest address space.
        {"an address space of 400 MB", "-v 400000", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ProcessResult many = limited(c.limit, args, {{"LUMCLIENT_JOBS", "64"}});
        EXPECT_EQ(many.status, 0);
        EXPECT_THAT(many.err, MatchesRegex(c.err));
        EXPECT_EQ(withoutTime(many.out), withoutTime(one.out));
    }
}

TEST_F(HostileServer, RunningOutOfMemoryInAnExchangeFailsThatFileOnly)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than the limit";
#endif
    server("scan:" + Victim + "\t0\tbig\t400000000");
    for (const char* jobs : {"1", "16"})
    {
        SCOPED_TRACE(std::string("LUMCLIENT_JOBS=") + jobs);
        const ProcessResult result =
            limited("-v 300000", {"-q", "-s", "scan:" + Tree},
                    {{"LUMCLIENT_JOBS", jobs}, {"LUMCLIENT_MAX_REPLY", "1000000000"}});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(withoutTime(result.out), summary("ERROR"));
        EXPECT_EQ(result.err, repeated("sendRequest : std::bad_alloc\n", 3));
    }
}
