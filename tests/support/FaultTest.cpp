/*
 * Checks the faults a server injects into scan exchanges by comparing two views of them: what the
 * client met, as a word from TestClient::outcome, and what the server recorded. The parameterised
 * tests run over a Unix socket and over TCP and cover a share of one and fixed fault paths. The
 * others check that draws repeat for a seed, that concurrent clients agree with the record and
 * that a bad share is refused. The options have fast mode on, so the scanned paths need not exist.
 */
#include "TestClient.h"

#include "support/StandInServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

using support::Fault;
using support::Script;
using support::ScriptAction;
using support::ServerOptions;
using support::StandInServer;
using support::TempDir;

namespace
{

ServerOptions faulty(double share, std::uint32_t seed = 1, std::set<std::string> paths = {})
{
    ServerOptions options;
    options.fast = true;
    options.faultShare = share;
    options.faultSeed = seed;
    options.faultPaths = std::move(paths);
    return options;
}

std::vector<std::string> kindNames(const std::vector<Fault>& faults)
{
    std::vector<std::string> names;
    for (const Fault& fault : faults)
        names.push_back(Fault::name(fault.kind));
    return names;
}

std::vector<std::string> requestsOf(const std::vector<Fault>& faults)
{
    std::vector<std::string> requests;
    for (const Fault& fault : faults)
        requests.push_back(fault.request);
    return requests;
}

class Faults : public ::testing::TestWithParam<bool>
{
protected:
    // Port 0 lets the system pick a free port, so clients must ask server.address() for the real
    // one.
    std::string bindAddress() const { return GetParam() ? "127.0.0.1:0" : dir.file("s.sock"); }

    TempDir dir;
};

std::string transportName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "Tcp" : "Unix";
}

} // namespace

TEST_P(Faults, AShareOfOneFailsEveryUnscriptedScanAfterTheDelay)
{
    ServerOptions options = faulty(1);
    options.delay = std::chrono::milliseconds(20);
    // The scripted request is a scan too; the share spares it because a rule answers it.
    StandInServer server(bindAddress(),
                         Script().add("t#scan:/scripted", 0, ScriptAction::reply("hi")), options);
    std::vector<std::string> seen;
    std::vector<std::string> faulted;
    for (int i = 0; i < 30; ++i)
    {
        // Odd rounds carry a trigger, even ones none; the number makes each request distinct, so
        // each gets a draw of its own.
        const std::string request = (i % 2 ? "t#scan:/f" : "scan:/f") + std::to_string(i);
        SCOPED_TRACE(request);
        const auto start = std::chrono::steady_clock::now();
        seen.push_back(TestClient::outcome(server.address(), request));
        EXPECT_GE(std::chrono::steady_clock::now() - start, options.delay);
        faulted.push_back(request);
        // Every fifth round also sends three requests that the share must spare; they must not
        // show up in the fault record.
        if (i % 5 != 0)
            continue;
        EXPECT_EQ(TestClient::outcome(server.address(), "scanboot:0"), "OK");
        EXPECT_EQ(TestClient::outcome(server.address(), "x#version"), "ERROR: unknown command");
        EXPECT_EQ(TestClient::outcome(server.address(), "t#scan:/scripted"), "hi");
    }
    EXPECT_EQ(requestsOf(server.faults()), faulted);
    EXPECT_EQ(kindNames(server.faults()), seen);
    // A given kind is missing from 30 uniform draws with odds of (2/3)^30, about 5 in a million,
    // and the fixed seed makes the outcome repeat.
    for (const std::string kind : {"reset", "close", "error"})
        EXPECT_NE(std::find(seen.begin(), seen.end(), kind), seen.end()) << kind;
}

TEST_P(Faults, AFaultPathAlwaysFailsAndLeavesTheScriptUnused)
{
    // The "*" rule serves a single request, so it shows later whether a faulted request has used
    // it up.
    StandInServer server(bindAddress(),
                         Script()
                             .add("scan:/always", 0, ScriptAction::reply("scripted"))
                             .add("*", 1, ScriptAction::reply("once")),
                         faulty(0, 1, {"/always", "/a#b"}));
    // Marks a case that must fail in whichever way the draw picks; the reply is then checked
    // against the recorded kind.
    const std::string faults = "(a fault)";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"scan:/always", faults},
        {"t#scan:/always", faults},
        {"scan:/a#b", faults},
        {"scan:/always/sub", "once"}, // the rule that the faults left unused
        {"scanboot:/always", "ERROR: unknown command"},
        {"scan:/other", "OK"},
    };
    std::vector<std::string> faulted;
    for (const auto& [request, expected] : cases)
    {
        SCOPED_TRACE(request);
        const std::string seen = TestClient::outcome(server.address(), request);
        if (expected != faults)
        {
            EXPECT_EQ(seen, expected);
            continue;
        }
        faulted.push_back(request);
        // Asserted, not just expected, because back() below needs a record that is not empty.
        ASSERT_EQ(server.faults().size(), faulted.size());
        EXPECT_EQ(seen, Fault::name(server.faults().back().kind));
    }
    EXPECT_EQ(requestsOf(server.faults()), faulted);
}

INSTANTIATE_TEST_SUITE_P(Transports, Faults, ::testing::Values(false, true), transportName);

TEST(FaultDraws, TheSameSeedGivesTheSameFaults)
{
    TempDir dir;
    const auto faultsOf = [&](std::uint32_t seed)
    {
        // Each call starts a new server, so the counts of earlier equal requests begin at zero
        // again and only the seed can change the draws.
        StandInServer server(dir.file("s.sock"), {}, faulty(0.5, seed));
        for (int i = 0; i < 60; ++i)
        {
            TestClient::outcome(server.address(), "scan:/f" + std::to_string(i));
            TestClient::outcome(server.address(), "version");
        }
        return server.faults();
    };
    const std::vector<Fault> first = faultsOf(7);
    // About 30 of the 60 scans should fail at a share of 0.5; the version requests are no scans
    // and get no fault.
    EXPECT_GT(first.size(), 10u);
    EXPECT_LT(first.size(), 50u);
    EXPECT_EQ(faultsOf(7), first);
    EXPECT_NE(faultsOf(8), first);
}

TEST(FaultDraws, ConcurrentClientsSeeWhatIsRecorded)
{
    ServerOptions options = faulty(0.3, 5);
    options.workers = 8;
    StandInServer server("127.0.0.1:0", {}, options);
    constexpr int threads = 8;
    constexpr int perThread = 40;
    std::mutex mutex;
    std::map<std::string, int> seen;
    {
        std::vector<std::thread> clients;
        for (int t = 0; t < threads; ++t)
            clients.emplace_back(
                [&, t]
                {
                    for (int i = 0; i < perThread; ++i)
                    {
                        const std::string request =
                            "scan:/t" + std::to_string(t) + "/" + std::to_string(i);
                        const std::string result = TestClient::outcome(server.address(), request);
                        std::lock_guard<std::mutex> lock(mutex);
                        ++seen[result];
                    }
                });
        // All clients must be done before the fault record is read and before seen is used without
        // the lock.
        for (std::thread& client : clients)
            client.join();
    }
    std::map<std::string, int> recorded;
    for (const std::string& kind : kindNames(server.faults()))
        ++recorded[kind];
    // Of the 320 requests, those without a recorded fault must have been answered "OK".
    recorded["OK"] = threads * perThread - static_cast<int>(server.faults().size());
    EXPECT_EQ(seen, recorded);
}

TEST(FaultDraws, AShareOutsideZeroToOneIsRefused)
{
    TempDir dir;
    for (const double share : {-0.01, 1.01, std::nan("")})
    {
        SCOPED_TRACE(share);
        EXPECT_THROW(StandInServer(dir.file("s.sock"), {}, faulty(share)), std::invalid_argument);
        // A refused share must leave no socket file behind.
        EXPECT_FALSE(std::filesystem::exists(dir.file("s.sock")));
    }
}
