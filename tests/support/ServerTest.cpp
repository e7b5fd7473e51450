/*
 * Runs a StandInServer inside the test process and talks to it over real sockets with TestClient.
 * The tests cover the addresses it binds, the requests it records, how it stops, the scan delay
 * and the peak of open connections. Each test has its own server, on a path in a temporary
 * directory or on a free TCP port, so tests do not meet. Where timing matters, a test waits until
 * the server has recorded a request before it goes on, instead of sleeping.
 */
#include "TestClient.h"

#include "support/Loopback6.h"
#include "support/StandInServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

using support::Script;
using support::ScriptAction;
using support::StandInServer;
using support::TempDir;

namespace
{

// An upper limit for waits that should succeed: they end as soon as the requests are in, so a
// large value costs time only when a test fails.
const auto generous = std::chrono::seconds(20);

} // namespace

TEST(Server, ListensOnUnixPathAndTcpPortZero)
{
    TempDir dir;
    const std::string path = dir.file("s.sock");
    struct Case
    {
        std::string bind;
        // Compared as a prefix because port 0 lets the system choose, so the full address is not
        // known beforehand.
        std::string prefix; // of address(); a TCP address continues with the real port
    };
    std::vector<Case> cases = {
        {path, path},
        {"127.0.0.1:0", "127.0.0.1:"},
        {"0.0.0.0:0", "127.0.0.1:"},
    };
    // Machines without an IPv6 loopback skip these two cases instead of failing them.
    if (support::haveLoopback6())
    {
        cases.push_back({"[::1]:0", "[::1]:"});
        cases.push_back({"[::]:0", "[::1]:"});
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bind);
        std::string address;
        {
            StandInServer server(c.bind);
            address = server.address();
            ASSERT_EQ(address.rfind(c.prefix, 0), 0u) << address;
            // A Unix address is the path itself and has no port to convert.
            if (address != path)
            {
                EXPECT_GT(std::stoi(address.substr(c.prefix.size())), 0) << address;
            }
            EXPECT_EQ(TestClient::exchange(address, "version"), "lumserver-standin 0.1.0");
            server.stop();
            // The address was saved outside the block's server calls, and after stop() nothing may
            // accept on it any more.
            EXPECT_THROW(TestClient client(address), ORVEX::SocketConnectingException);
        }
        // Checked after the server is destroyed; only the first case makes a file here, and it
        // must be gone.
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST(Server, RefusesAnAddressItCannotBind)
{
    TempDir dir;
    // The parent directory does not exist, so the bind fails, and the constructor itself has to
    // report it.
    EXPECT_THROW(StandInServer(dir.file("no/such/dir/s.sock")), ORVEX::SocketException);
    EXPECT_THROW(StandInServer("127.0.0.1:notaport"), ORVEX::SocketException);
}

TEST(Server, RecordsRequestsByteForByte)
{
    TempDir dir;
    // One text contains a NUL and needs its length, 7; the others try a long request and a byte
    // that is not ASCII.
    StandInServer server(dir.file("s.sock"));
    // Longer than the first peek, so the stand-in must take what is already waiting.
    const std::vector<std::string> sent = {std::string("a\0b\n\tc\r", 7),
                                           "scan:/" + std::string(9000, 'p'), "\xff"};
    for (const std::string& request : sent)
        TestClient::exchange(server.address(), request);
    // Comparing the order is sound because each exchange ends before the next begins.
    EXPECT_EQ(server.requests(), sent);
}

TEST(Server, WaitForRequestsHonoursItsDeadline)
{
    TempDir dir;
    StandInServer server(dir.file("s.sock"));
    // Nothing has been sent, so the wait must give up and return false. The last check does the
    // same with one request recorded and two asked for.
    EXPECT_FALSE(server.waitForRequests(1, std::chrono::milliseconds(20)));
    TestClient::exchange(server.address(), "version");
    EXPECT_TRUE(server.waitForRequests(1, generous));
    EXPECT_FALSE(server.waitForRequests(2, std::chrono::milliseconds(20)));
}

TEST(Server, ServesConcurrentClients)
{
    TempDir dir;
    StandInServer server("127.0.0.1:0");
    constexpr int threads = 8;
    constexpr int perThread = 40;
    // Counted across the client threads and checked once they are joined, so the test makes a
    // single assertion on its own thread.
    std::atomic<int> wrong{0};
    {
        std::vector<std::thread> clients;
        for (int t = 0; t < threads; ++t)
            clients.emplace_back(
                [&]
                {
                    for (int i = 0; i < perThread; ++i)
                        if (TestClient::exchange(server.address(), "version") !=
                            "lumserver-standin 0.1.0")
                            ++wrong;
                });
        for (std::thread& client : clients)
            client.join();
    }
    EXPECT_EQ(wrong, 0);
    // Eight threads with 40 exchanges each must leave exactly 320 requests, none lost or recorded
    // twice.
    EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(threads * perThread));
}

TEST(Server, HeldConnectionsDoNotStarveOthers)
{
    TempDir dir;
    StandInServer server(dir.file("s.sock"), Script().add("hold", 0, ScriptAction::silent()));
    // More than there are accepting threads.
    const auto holders = TestClient::pending(server.address(), "hold", 10);
    ASSERT_TRUE(server.waitForRequests(holders.size(), generous));
    EXPECT_EQ(TestClient::exchange(server.address(), "version"), "lumserver-standin 0.1.0");
}

TEST(Server, StopEndsHeldConnectionsAndRemovesTheSocket)
{
    TempDir dir;
    const std::string path = dir.file("s.sock");
    // The star matches whatever is sent, so the held connection gets no answer and can end only
    // through stop().
    StandInServer server(path, Script().add("*", 0, ScriptAction::silent()));
    TestClient held(server.address());
    held.socket().setReceiveTimeout(20000000);
    held.send("scan:/anything");
    // Stopping earlier could meet a connection the server has not yet taken up, which is a
    // different case.
    ASSERT_TRUE(server.waitForRequests(1, generous));
    server.stop();
    // The connection must end without a reply; the receive timeout set above bounds the wait
    // should it stay open.
    EXPECT_EQ(held.readAll(), "");
    EXPECT_FALSE(std::filesystem::exists(path));
    // Stopping a stopped server must be harmless.
    server.stop();
}

TEST(Server, StopLeavesTheSocketOfAServerThatTookThePathOver)
{
    // A restart after a crash clears the path first; a second server beside the first
    // replaces the socket itself.
    for (const bool cleared : {true, false})
    {
        SCOPED_TRACE(cleared ? "path cleared first" : "path taken while the first serves");
        TempDir dir;
        const std::string path = dir.file("s.sock");
        // Held by pointer so that the first server can be destroyed at a chosen moment, while the
        // second is still serving.
        auto first = std::make_unique<StandInServer>(path);
        if (cleared)
            std::filesystem::remove(path);
        StandInServer second(path);
        first.reset();
        // The file must survive the first server's cleanup, and the exchange shows that the second
        // server is the one answering on it.
        EXPECT_TRUE(std::filesystem::is_socket(path));
        EXPECT_EQ(TestClient::exchange(path, "version"), "lumserver-standin 0.1.0");
    }
}

namespace
{

// Fast mode lets the tests scan paths that do not exist and still get OK, so the delay is the only
// thing being measured.
support::ServerOptions delayed(std::chrono::milliseconds delay, std::size_t workers = 4)
{
    support::ServerOptions options;
    options.fast = true;
    options.delay = delay;
    options.workers = workers;
    return options;
}

} // namespace

TEST(ServerDelay, ScanRequestsAreAnsweredNoEarlierThanTheDelay)
{
    TempDir dir;
    const auto delay = std::chrono::milliseconds(150);
    StandInServer server(dir.file("s.sock"),
                         Script().add("t#scan:/scripted", 0, ScriptAction::reply("hi")),
                         delayed(delay));
    // Covers a plain scan, one with a trigger, scanboot and a scripted reply, since a rule must
    // not bypass the delay.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"scan:/x", "OK"},
        {"t#scan:/x", "OK"},
        {"scanboot:0", "OK"},
        {"t#scan:/scripted", "hi"},
    };
    for (const auto& [request, reply] : cases)
    {
        SCOPED_TRACE(request);
        // The clock starts before the connection is made, and only a lower bound is checked, so a
        // slow machine cannot make this fail.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(TestClient::exchange(server.address(), request), reply);
        EXPECT_GE(std::chrono::steady_clock::now() - start, delay);
    }
}

TEST(ServerDelay, OtherRequestsDoNotWaitAndStopCutsTheDelayShort)
{
    TempDir dir;
    // Far longer than any test may run: an answer at all proves there was no wait.
    StandInServer server(dir.file("s.sock"), {}, delayed(std::chrono::hours(1)));
    for (const std::string request : {"version", "x#version", "hello"})
    {
        SCOPED_TRACE(request);
        TestClient client(server.address());
        client.socket().setReceiveTimeout(20000000);
        client.send(request);
        EXPECT_NE(client.readAll(), "");
    }
    TestClient held(server.address());
    held.socket().setReceiveTimeout(20000000);
    held.send("scan:/x");
    // Three answered requests and the held one make four; once the fourth is recorded, stop() has
    // a delayed request to cut short.
    ASSERT_TRUE(server.waitForRequests(4, generous));
    server.stop();
    EXPECT_EQ(held.readAll(), "");
}

TEST(ServerDelay, EveryWorkerWaitsAtOnce)
{
    TempDir dir;
    constexpr std::size_t workers = 8;
    // Requests are recorded before the wait, and no wait ends during the test: all of them
    // recorded means every worker holds one at the same time.
    StandInServer server("127.0.0.1:0", {}, delayed(std::chrono::hours(1), workers));
    const auto clients = TestClient::pending(server.address(), "scan:/f", workers);
    ASSERT_TRUE(server.waitForRequests(workers, generous));
    EXPECT_EQ(server.peakConnections(), workers);
    // Ends the hour-long waits; without it the workers would still be in them.
    server.stop();
}

TEST(ServerPeak, OneClientAtATimeNeverOverlaps)
{
    TempDir dir;
    for (const std::string& bind : {dir.file("s.sock"), std::string("127.0.0.1:0")})
    {
        SCOPED_TRACE(bind);
        // Several workers, so that the next connection could be taken up while the last one
        // is still being closed.
        StandInServer server(bind, {}, delayed(std::chrono::milliseconds(0), 8));
        EXPECT_EQ(server.peakConnections(), 0u);
        // A connection still counted after its client has seen the reply would overlap the next
        // one and raise the peak to 2. Many rounds give that race a chance to show.
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(TestClient::exchange(server.address(), "scan:/x"), "OK");
        EXPECT_EQ(server.peakConnections(), 1u);
    }
}

TEST(ServerPeak, CountsHeldConnectionsAndKeepsThePeak)
{
    TempDir dir;
    StandInServer server(dir.file("s.sock"), Script().add("hold", 0, ScriptAction::silent()));
    {
        // The block closes the three holders at its end, so what follows runs while the number of
        // open connections falls.
        const auto holders = TestClient::pending(server.address(), "hold", 3);
        ASSERT_TRUE(server.waitForRequests(3, generous));
        EXPECT_EQ(server.peakConnections(), 3u);
        EXPECT_EQ(TestClient::exchange(server.address(), "version"), "lumserver-standin 0.1.0");
        // The three holders are still open when the version request arrives, which makes four.
        EXPECT_EQ(server.peakConnections(), 4u);
    }
    // The holders may still be closing: at most four open at once, whichever way it goes.
    for (int i = 0; i < 5; ++i)
        TestClient::exchange(server.address(), "version");
    EXPECT_EQ(server.peakConnections(), 4u);
}
