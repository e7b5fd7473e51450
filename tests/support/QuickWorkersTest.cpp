#include "TestClient.h"

#include "support/StandInServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using support::Script;
using support::ScriptAction;
using support::ServerOptions;
using support::StandInServer;
using support::TempDir;

namespace
{

const auto generous = std::chrono::seconds(20);

// Sets fast along with quick, since quick without fast is refused, as the last test checks.
ServerOptions quick(std::size_t workers = 2)
{
    ServerOptions options;
    options.fast = true;
    options.quick = true;
    options.workers = workers;
    return options;
}

} // namespace

TEST(QuickWorkers, AnswerAsTheFastServerDoesOverEitherTransport)
{
    TempDir dir;
    for (const std::string& address : {dir.file("s.sock"), std::string("127.0.0.1:0")})
    {
        SCOPED_TRACE(address);
        StandInServer server(address, {}, quick());
        constexpr int threads = 8;
        constexpr int perThread = 50;
        // The client threads only count wrong replies; the check itself runs on the test's thread
        // once they are joined.
        std::atomic<int> wrong{0};
        {
            std::vector<std::thread> clients;
            for (int t = 0; t < threads; ++t)
                clients.emplace_back(
                    [&, t]
                    {
                        for (int i = 0; i < perThread; ++i)
                            if (TestClient::exchange(server.address(),
                                                     "scan:/f" + std::to_string(t)) != "OK")
                                ++wrong;
                    });
            for (std::thread& client : clients)
                client.join();
        }
        EXPECT_EQ(wrong, 0);
        // Expects 8 * 50 = 400 requests, and has to come before the two exchanges below, which
        // would add to the count.
        EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(threads * perThread));
        EXPECT_EQ(TestClient::exchange(server.address(), "version"), "lumserver-standin 0.1.0");
        EXPECT_EQ(TestClient::exchange(server.address(), "nonsense"), "ERROR: unknown command");
    }
}

TEST(QuickWorkers, OneWorkerHoldsManyConnectionsWaitingForTheirRequest)
{
    // Connections that send nothing yet do not hold a worker: a request after them is answered,
    // and the ones still silent are closed unanswered when the server stops.
    TempDir dir;
    StandInServer server(dir.file("s.sock"), {}, quick(1));
    std::vector<std::unique_ptr<TestClient>> silent;
    for (int i = 0; i < 5; ++i)
        silent.push_back(std::make_unique<TestClient>(server.address()));
    // This client connects after the five silent ones, so its answer shows that the only worker is
    // not stuck on them.
    EXPECT_EQ(TestClient::exchange(server.address(), "scan:/a"), "OK");
    silent.front()->send("scan:/late");
    silent.front()->socket().setReceiveTimeout(20000000);
    EXPECT_EQ(silent.front()->readAll(), "OK");
    ASSERT_TRUE(server.waitForRequests(2, generous));
    // The five silent connections were still open when the sixth client was served, hence 6.
    EXPECT_EQ(server.peakConnections(), 6u);
    server.stop();
    // Starts at 1 because the first client has already had its answer; the rest must read an end
    // of stream with no data.
    for (std::size_t i = 1; i < silent.size(); ++i)
    {
        silent[i]->socket().setReceiveTimeout(20000000);
        EXPECT_EQ(silent[i]->readAll(), "");
    }
}

TEST(QuickWorkers, RefuseWhatTheyCannotAnswerAtOnce)
{
    TempDir dir;
    // One departure from a valid quick setup, so that a throw can be put down to it alone. The
    // last case leaves the options as they are and differs by its script.
    struct Case
    {
        const char* what;
        std::function<void(ServerOptions&)> change;
        Script script;
    };
    const std::vector<Case> cases = {
        {"without fast", [](ServerOptions& o) { o.fast = false; }, {}},
        {"a scan time", [](ServerOptions& o) { o.delay = std::chrono::milliseconds(1); }, {}},
        {"a fault share", [](ServerOptions& o) { o.faultShare = 0.5; }, {}},
        {"a fault path", [](ServerOptions& o) { o.faultPaths = {"/a"}; }, {}},
        {"a script", [](ServerOptions&) {}, Script().add("*", 0, ScriptAction::silent())},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ServerOptions options = quick();
        c.change(options);
        // The constructor itself must throw, so no server is left running and the cases can share
        // one path.
        EXPECT_THROW(StandInServer(dir.file("s.sock"), c.script, options), std::invalid_argument);
    }
}
