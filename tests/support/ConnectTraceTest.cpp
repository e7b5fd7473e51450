/*
 * Tests ConnectTrace first on a real strace run of bash, then on a trace file written by hand, and
 * last on plain lists of times. The first needs strace to work on the machine and is skipped
 * otherwise; the other two run no program. Together they check which calls are matched to an
 * address, how their times are read and how these are counted by window.
 */
#include "support/ConnectTrace.h"

#include "support/ChildProcess.h"
#include "support/Fd.h"
#include "support/FileText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

using support::ConnectTrace;
using Times = std::vector<ConnectTrace::Time>;

namespace
{

/// A loopback TCP port bound and not listening, so connects to it are refused.
class RefusingPort
{
public:
    // The port in the zeroed address is 0, so the kernel picks a free one and getsockname tells
    // which. If either call fails Port stays 0, which the test checks for its target.
    RefusingPort() : Socket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* any = reinterpret_cast<sockaddr*>(&address);
        if (::bind(Socket.get(), any, length) == 0 &&
            ::getsockname(Socket.get(), any, &length) == 0)
            Port = ntohs(address.sin_port);
    }

    std::string address() const { return "127.0.0.1:" + std::to_string(Port); }
    unsigned port() const { return Port; }

private:
    // Kept open for the object's whole life, since closing it would free the port for another
    // program.
    support::Fd Socket;
    unsigned Port = 0;
};

} // namespace

TEST(ConnectTrace, CountsTheConnectsOfAProgramToOneAddress)
{
    const support::TempDir dir;
    ConnectTrace trace(dir.file("trace"));
    const std::string unavailable = trace.unavailable();
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    const RefusingPort target;
    // Bound while target still holds its port, so the two ports differ.
    const RefusingPort other;
    ASSERT_NE(target.port(), 0u);
    // bash itself turns /dev/tcp/HOST/PORT in a redirection into a connect; no such file is
    // needed, but another shell may not do it.
    const std::string to = "/dev/tcp/127.0.0.1/" + std::to_string(target.port());
    const std::string elsewhere = "/dev/tcp/127.0.0.1/" + std::to_string(other.port());
    // Each redirection is a connect; the one in a subshell comes from a child process.
    support::ChildProcess bash(trace.wrap({"/bin/bash", "-c",
                                           "true <>" + to + "; true <>" + elsewhere + "; true <>" +
                                               to + "; (true <>" + to + ")"}),
                               dir.file("bash.out"));
    // The trace is read only after the traced program has ended. Its exit status does not matter
    // here, as the connects are refused.
    ASSERT_TRUE(bash.wait(std::chrono::seconds(60)).has_value());
    const Times times = trace.times(target.address());
    // Two connects come from the main shell and one from the subshell; the one to the other port
    // must not be counted.
    ASSERT_EQ(times.size(), 3u) << support::readFile(dir.file("trace"));
    EXPECT_LE(times[0], times[1]);
    EXPECT_LE(times[1], times[2]);
    EXPECT_EQ(trace.times(other.address()).size(), 1u);
}

TEST(ConnectTrace, ReadsEveryFormOfAddressAndCallsCutByAnotherThread)
{
    const support::TempDir dir;
    // Two lines are near misses: "/t/a.sock.old" and port 33100 begin like the wanted "/t/a.sock"
    // and 3310. The closing quote and bracket in the searched pieces keep them out. The "resumed"
    // line has no " connect(" and is passed over, so the cut call counts once.
    support::writeFile(
        dir.file("trace"),
        "10  1700000000.000001 connect(3, {sa_family=AF_UNIX, sun_path=\"/t/a.sock\"}, 110) = -1 "
        "ECONNREFUSED (Connection refused)\n"
        "11  1700000000.250000 connect(4, {sa_family=AF_UNIX, sun_path=\"/t/a.sock\"}, 110 "
        "<unfinished ...>\n"
        "10  1700000000.250100 connect(5, {sa_family=AF_UNIX, sun_path=\"/t/a.sock.old\"}, 110) = "
        "-1 ENOENT (No such file or directory)\n"
        "11  1700000000.250200 <... connect resumed>) = 0\n"
        "12  1700000001.000000 connect(6, {sa_family=AF_INET, sin_port=htons(3310), "
        "sin_addr=inet_addr(\"127.0.0.1\")}, 16) = 0\n"
        "12  1700000001.500000 connect(7, {sa_family=AF_INET, sin_port=htons(33100), "
        "sin_addr=inet_addr(\"127.0.0.1\")}, 16) = 0\n"
        "13  1700000002.000000 connect(8, {sa_family=AF_INET6, sin6_port=htons(3310), "
        "sin6_flowinfo=htonl(0), inet_pton(AF_INET6, \"::1\", &sin6_addr), sin6_scope_id=0}, 28) "
        "= 0\n");
    const ConnectTrace trace(dir.file("trace"));
    using T = ConnectTrace::Time;
    // 1700000000.250000 is read as 1700000000 * 1000000 + 250000 microseconds.
    EXPECT_EQ(trace.times("/t/a.sock"), (Times{T(1700000000000001), T(1700000000250000)}));
    EXPECT_EQ(trace.times("127.0.0.1:3310"), Times{T(1700000001000000)});
    EXPECT_EQ(trace.times("[::1]:3310"), Times{T(1700000002000000)});
    EXPECT_EQ(trace.times("/t/b.sock"), Times{});
}

TEST(ConnectTrace, CountsTheCallsOfEachWindowFromTheFirst)
{
    using T = ConnectTrace::Time;
    using Counts = std::vector<std::size_t>;
    const T second(1000000);
    // Each index is the distance from the earliest time divided by the window, rounded down. Times
    // 7 and 1000007 are exactly one window apart, so they give 1 and 1. Those from 900000 to
    // 1800000 lie within 900000 of the first and share one window. Sorted, the last case has
    // distances 0, 2000000, 2500000 and 2900000, giving 1, 0 and 3.
    const struct
    {
        std::string name;
        Times times;
        Counts counts;
    } cases[] = {
        {"none", {}, {}},
        {"one", {T(5)}, {1}},
        {"a window is half open", {T(7), T(7) + second}, {1, 1}},
        {"from the first, not whole seconds", {T(900000), T(1100000), T(1800000)}, {3}},
        {"unsorted, with an empty window", {T(2500000), T(0), T(2000000), T(2900000)}, {1, 0, 3}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConnectTrace::perWindow(c.times, second), c.counts) << c.name;
}
