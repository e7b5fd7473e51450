/*
 * Runs small commands through ChildProcess and compares their streams and end status with what the
 * options ask for. The cases cover pipes, terminal, environment, folder and descriptor limit, then
 * a shared output file, failed starts and a hanging child. Where output is piped, it is read
 * before the child is waited for.
 */
#include "support/ChildProcess.h"

#include "support/FileText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <stdexcept>

using support::ChildProcess;
using Output = ChildProcess::Output;
using namespace std::chrono_literals;

namespace
{

// Both streams are piped apart, so a case can tell which one a text came through.
ChildProcess::Options piped()
{
    ChildProcess::Options options;
    options.out = options.err = Output::pipe();
    return options;
}

} // namespace

TEST(ChildProcess, RunsWithWhatItsOptionsSay)
{
    const support::TempDir dir;
    const ChildProcess::Options plain = piped();
    ChildProcess::Options env = piped();
    env.env["LUMKIT_WORD"] = "word";
    env.cwd = dir.path();
    ChildProcess::Options terminal = piped();
    terminal.err = Output::terminal();
    // Differs from the default of 80, so stty's "24 33" shows that the option reached the
    // terminal.
    terminal.terminalColumns = 33;
    ChildProcess::Options both = terminal;
    both.out = Output::terminal();
    // Everything the test runner left open counts against the limit unless it is closed.
    const support::Fd leaked(::open("/dev/null", O_RDONLY));
    ChildProcess::Options limited = piped();
    // ls lists 0, 1, 2 and the descriptor it reads the folder with, hence 4 lines. The leaked
    // descriptor would make it more.
    limited.openFiles = 16;
    const struct
    {
        std::string name;
        std::string script;
        ChildProcess::Options options;
        std::string out;
        std::string err;
        int status;
    } cases[] = {
        {"output apart, input empty", "cat; echo out; echo err >&2; exit 3", plain, "out\n",
         "err\n", 3},
        {"environment and folder", "echo \"$LUMKIT_WORD\"; pwd >&2", env, "word\n",
         dir.path() + "\n", 0},
        {"standard error on a raw terminal", "echo out; test -t 2 && stty size <&2 >&2", terminal,
         "out\n", "24 33\n", 0},
        {"both on the terminal", "echo out; echo err >&2", both, "", "out\nerr\n", 0},
        {"descriptors beyond the three closed, and limited",
         "ls /proc/self/fd | wc -l; ulimit -n >&2", limited, "4\n", "16\n", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ChildProcess child({"/bin/sh", "-c", c.script}, c.options);
        // Returns true only once all sources are closed, so out() and err() are complete when
        // compared below.
        ASSERT_TRUE(child.readOutput(std::chrono::steady_clock::now() + 60s));
        EXPECT_EQ(child.wait(60s), c.status);
        EXPECT_EQ(child.endSignal(), 0);
        EXPECT_EQ(child.out(), c.out);
        EXPECT_EQ(child.err(), c.err);
    }
}

TEST(ChildProcess, AnOutputFileHoldsBothStreamsInOrder)
{
    const support::TempDir dir;
    // Standard error is a copy of standard output's descriptor, so both share one file offset and
    // b lands between a and c instead of overwriting.
    ChildProcess child({"/bin/sh", "-c", "echo a; echo b >&2; echo c"}, dir.file("output"));
    EXPECT_EQ(child.wait(60s), 0);
    EXPECT_EQ(support::readFile(dir.file("output")), "a\nb\nc\n");
}

TEST(ChildProcess, WhatKeepsItFromStartingIsThrownWithTheReason)
{
    // /bin/true itself could start, so the second case fails at the folder change, before exec.
    ChildProcess::Options nowhere;
    nowhere.cwd = "/nonexistent-lumkit";
    const struct
    {
        std::string program;
        ChildProcess::Options options;
        std::string message;
    } cases[] = {
        {"/nonexistent-lumkit",
         {},
         "cannot start /nonexistent-lumkit: exec: No such file or "
         "directory"},
        {"/bin/true", nowhere, "cannot start /bin/true: working folder: No such file or directory"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.program);
        try
        {
            ChildProcess child({c.program}, c.options);
            ADD_FAILURE() << "started";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_EQ(std::string(error.what()), "ChildProcess: " + c.message);
        }
    }
}

TEST(ChildProcess, AChildThatHangsIsBoundedAndKilled)
{
    ChildProcess child({"/bin/sleep", "600"}, piped());
    // sleep writes nothing but holds both pipes open, so only the deadline can end this call.
    EXPECT_FALSE(child.readOutput(std::chrono::steady_clock::now() + 50ms));
    EXPECT_EQ(child.wait(50ms), std::nullopt);
    child.signal(SIGTERM);
    // SIGTERM is 15, so the status is 143. The 60 s only bound a failure, as wait() returns once
    // the child ends.
    EXPECT_EQ(child.wait(60s), 128 + SIGTERM);
    EXPECT_EQ(child.endSignal(), SIGTERM);
}
