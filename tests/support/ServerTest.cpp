#include "TestClient.h"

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

const auto generous = std::chrono::seconds(20);

} // namespace

TEST(Server, ListensOnUnixPathAndTcpPortZero)
{
    TempDir dir;
    const std::string path = dir.file("s.sock");
    struct Case
    {
        std::string bind;
        std::string prefix; // of address(); a TCP address continues with the real port
    };
    const std::vector<Case> cases = {
        {path, path},
        {"127.0.0.1:0", "127.0.0.1:"},
        {"0.0.0.0:0", "127.0.0.1:"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bind);
        std::string address;
        {
            StandInServer server(c.bind);
            address = server.address();
            ASSERT_EQ(address.rfind(c.prefix, 0), 0u) << address;
            if (address != path)
            {
                EXPECT_GT(std::stoi(address.substr(c.prefix.size())), 0) << address;
            }
            EXPECT_EQ(TestClient::exchange(address, "version"), "lumserver-standin 0.1.0");
            server.stop();
            EXPECT_THROW(TestClient client(address), ORVEX::SocketConnectingException);
        }
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST(Server, RefusesAnAddressItCannotBind)
{
    TempDir dir;
    EXPECT_THROW(StandInServer(dir.file("no/such/dir/s.sock")), ORVEX::SocketException);
    EXPECT_THROW(StandInServer("127.0.0.1:notaport"), ORVEX::SocketException);
}

TEST(Server, RecordsRequestsByteForByte)
{
    TempDir dir;
    StandInServer server(dir.file("s.sock"));
    // Longer than the first peek, so the stand-in must take what is already waiting.
    const std::vector<std::string> sent = {std::string("a\0b\n\tc\r", 7),
                                           "scan:/" + std::string(9000, 'p'), "\xff"};
    for (const std::string& request : sent)
        TestClient::exchange(server.address(), request);
    EXPECT_EQ(server.requests(), sent);
}

TEST(Server, WaitForRequestsHonoursItsDeadline)
{
    TempDir dir;
    StandInServer server(dir.file("s.sock"));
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
    EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(threads * perThread));
}

TEST(Server, HeldConnectionsDoNotStarveOthers)
{
    TempDir dir;
    StandInServer server(dir.file("s.sock"), Script().add("hold", 0, ScriptAction::silent()));
    // More than there are accepting threads.
    std::vector<std::unique_ptr<TestClient>> holders;
    for (int i = 0; i < 10; ++i)
    {
        holders.push_back(std::make_unique<TestClient>(server.address()));
        holders.back()->send("hold");
    }
    ASSERT_TRUE(server.waitForRequests(holders.size(), generous));
    EXPECT_EQ(TestClient::exchange(server.address(), "version"), "lumserver-standin 0.1.0");
}

TEST(Server, StopEndsHeldConnectionsAndRemovesTheSocket)
{
    TempDir dir;
    const std::string path = dir.file("s.sock");
    StandInServer server(path, Script().add("*", 0, ScriptAction::silent()));
    TestClient held(server.address());
    held.socket().setReceiveTimeout(20000000);
    held.send("scan:/anything");
    ASSERT_TRUE(server.waitForRequests(1, generous));
    server.stop();
    EXPECT_EQ(held.readAll(), "");
    EXPECT_FALSE(std::filesystem::exists(path));
    server.stop();
}
