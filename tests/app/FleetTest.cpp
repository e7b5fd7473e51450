// Several stand-in servers behind the real haproxy, set up as doc/haproxy.cfg sets it up: one
// scan spread over them prints what one server prints, a server dying in mid-scan loses no
// file, nor does a reload of the balancer, and a balancer with no server up fails every file.

#include "EndToEnd.h"
#include "Ledger.h"

#include "support/Balancer.h"
#include "support/Eventually.h"
#include "support/TestContent.h"
#include "support/ThreadGroup.h"

#include <chrono>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <thread>

using support::eventually;
using ::testing::HasSubstr;
using Outcome = Ledger::Outcome;
using Paths = std::set<std::string>;
using namespace std::chrono_literals;

namespace
{

class Fleet : public EndToEnd
{
protected:
    void SetUp() override
    {
        EndToEnd::SetUp();
        if (support::Balancer::program().empty())
            GTEST_SKIP() << "haproxy is neither on PATH nor in /usr/sbin: install Debian's "
                            "package haproxy to run the tests of several servers";
        Jobs.env["LUMCLIENT_JOBS"] = "16";
    }

    void TearDown() override
    {
        Haproxy.reset();
        StandIns.clear();
        EndToEnd::TearDown();
    }

    void startStandIns(int count, const std::vector<std::string>& options)
    {
        for (int i = 0; i < count; ++i)
            StandIns.push_back(std::make_unique<support::StandInProcess>(
                mkdir("standin" + std::to_string(StandIns.size())), "lum", "tcp", options,
                support::StandInProcess::AnyCpu, support::StandInProcess::Record::Yes));
    }

    /// haproxy as doc/haproxy.cfg sets it up, in front of every stand-in, maxconn apiece
    /// (by default as the example advises for the stand-ins' eight workers), run as setup
    /// says; the client's configuration points at it.
    void startBalancer(std::vector<int> maxconn = {}, const support::Balancer::Setup& setup = {})
    {
        std::vector<std::string> addresses;
        for (const auto& standIn : StandIns)
            addresses.push_back(standIn->address());
        maxconn.resize(addresses.size(), 16);
        Haproxy =
            std::make_unique<support::Balancer>(Dir, HAPROXY_EXAMPLE, addresses, maxconn, setup);
        writeConfig("[common]\nSocket=" + Haproxy->address() + "\n");
    }

    std::multiset<std::string> requestsOfAll() const
    {
        std::multiset<std::string> all;
        for (const auto& standIn : StandIns)
            for (const std::string& request : standIn->requests())
                all.insert(request);
        return all;
    }

    std::unique_ptr<support::Balancer> Haproxy;
    std::vector<std::unique_ptr<support::StandInProcess>> StandIns;
    ProcessOptions Jobs;
};

} // namespace

TEST_F(Fleet, AScanSpreadOverThreeServersPrintsWhatOneServerPrints)
{
    const std::string tree = mkdir("tree");
    const Paths clean = files(tree, 300);
    file("tree/virus1", support::testSignature());
    file("tree/virus2", support::testSignature());
    ASSERT_EQ(::mkfifo((tree + "/pipe").c_str(), 0644), 0);
    const std::vector<std::string> scanTime = {"--workers", "8", "--delay", "2"};

    const support::StandInProcess& alone = server("", "tcp", scanTime);
    const ProcessResult one = lumclient({"-s", "scan:" + tree}, Jobs);
    const Ledger reference(one.out);
    ASSERT_EQ(describe(reference.problems()), "");
    ASSERT_EQ(reference.files(Outcome::Clean), clean);
    ASSERT_EQ(reference.viruses(), 2u);
    ASSERT_EQ(reference.errors(), 1u);

    startStandIns(3, scanTime);
    startBalancer();
    const ProcessResult spread = lumclient({"-s", "scan:" + tree}, Jobs);
    EXPECT_FALSE(spread.timedOut);
    EXPECT_EQ(spread.status, 0);
    EXPECT_EQ(withoutTime(spread.out), withoutTime(one.out));
    EXPECT_EQ(spread.err, one.err);
    const std::vector<std::string> asked = alone.requests();
    EXPECT_EQ(requestsOfAll(), std::multiset<std::string>(asked.begin(), asked.end()));
    for (const auto& standIn : StandIns)
        EXPECT_GE(standIn->requests().size(), clean.size() / 10) << standIn->address();
}

TEST_F(Fleet, AServerKilledInMidScanLosesNoFileWithEveryServerFull)
{
    const std::string tree = mkdir("tree");
    const Paths all = files(tree, 8000);
    // doc/haproxy.cfg's fleet: 8, 8 and 16 threads at 10 ms a file, maxconn twice that. The
    // scan takes about three seconds; the server is killed a second into it, when the
    // checks alone would leave it in for another one to three seconds, longer than the
    // client's three attempts take.
    for (const char* workers : {"8", "8", "16"})
        startStandIns(1, {"--workers", workers, "--delay", "10"});
    startBalancer({16, 16, 32});
    // Twice the fleet's threads in flight, as the guide advises: every server at its maxconn,
    // files waiting in the balancer's queue, the dead server the one with the fewest.
    Jobs.env["LUMCLIENT_JOBS"] = "64";

    ProcessResult result;
    // Joined however the test ends: a thread left running would end the test program.
    support::ThreadGroup client;
    client.run([&] { result = lumclient({"-s", "scan:" + tree}, Jobs); });
    support::StandInProcess& victim = *StandIns[1];
    const bool started = eventually([&] { return victim.requests().size() >= 800; });
    const std::size_t askedBeforeKill = requestsOfAll().size();
    victim.kill();
    client.joinAll();
    ASSERT_TRUE(started);
    ASSERT_LT(askedBeforeKill, all.size() / 2) << "the scan was nearly over before the kill";

    const Ledger ledger(result.out);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(describe(ledger.problems()), "");
    EXPECT_EQ(ledger.files(Outcome::Clean), all);
    EXPECT_EQ(ledger.errors(), 0u);
    for (const std::string& path : all)
        EXPECT_EQ(ledger.echo(path), "OK") << path;
    // Asked again: only the files the dead server held, at most its maxconn.
    const std::multiset<std::string> asked = requestsOfAll();
    for (const std::string& path : all)
        EXPECT_GE(asked.count("scan:" + path), 1u) << path;
    EXPECT_LE(asked.size(), all.size() + 16);
    // The balancer closes the client's side of a connection it lost: an empty reply, asked
    // again without a word; a reset would be a failed exchange, logged.
    for (const std::string& line : lines(result.err))
        EXPECT_EQ(
            line,
            "sendRequest : ESocketRead : error while reading (104 : Connection reset by peer)");
    // Out at its first refused connect, not after two failed checks.
    EXPECT_THAT(Haproxy->log(), HasSubstr("is DOWN, reason: Health analyze")) << Haproxy->log();
}

// doc/fleet.md: without systemd, haproxy -W and SIGUSR2 to the master; the global section's
// log lines on standard output, where nothing can refuse them.
const support::Balancer::Setup MASTER_WORKER = {{"    log stdout format raw local0"}, true, ""};
const std::string LOG_ALERT = "sendmsg()/writev() failed";

TEST_F(Fleet, AReloadInMidScanLosesNoFile)
{
    const std::string tree = mkdir("tree");
    const Paths clean = files(tree, 4000);
    file("tree/virus", support::testSignature());
    // One file at a time, to one server: the oracle.
    server("", "tcp");
    const ProcessResult one = lumclient({"-s", "scan:" + tree});
    ASSERT_EQ(Ledger(one.out).files(Outcome::Clean), clean);

    for (int i = 0; i < 3; ++i)
        startStandIns(1, {"--workers", "8", "--delay", "5"});
    startBalancer({}, MASTER_WORKER);
    ProcessResult result;
    support::ThreadGroup client;
    client.run([&] { result = lumclient({"-s", "scan:" + tree}, Jobs); });
    const bool started = eventually([&] { return requestsOfAll().size() >= clean.size() / 5; });
    const std::size_t askedBeforeReload = requestsOfAll().size();
    if (started)
        Haproxy->reload();
    const std::size_t askedAtReload = requestsOfAll().size();
    client.joinAll();
    ASSERT_TRUE(started);
    // The new worker took over before the scan was done, the old one went once it was idle.
    ASSERT_LT(askedBeforeReload, clean.size() / 2) << "the scan was nearly over before the reload";
    EXPECT_LT(askedAtReload, clean.size()) << "the scan was over when the new worker loaded";
    EXPECT_TRUE(
        eventually([&] { return Haproxy->log().find("Former worker") != std::string::npos; }))
        << Haproxy->log();

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(withoutTime(result.out), withoutTime(one.out));
    EXPECT_EQ(Ledger(result.out).errors(), 0u);
    EXPECT_EQ(result.err, one.err);
    EXPECT_EQ(Haproxy->log().find(LOG_ALERT), std::string::npos) << Haproxy->log();
}

// The alert the guide explains: the global section's log target cannot be reached (Debian's
// stock "log /dev/log" where no syslog listens), and the old worker's last lines are lost.
TEST_F(Fleet, AReloadAlertsWhenTheGlobalLogCannotBeSent)
{
    startStandIns(1, {});
    support::Balancer::Setup stock = MASTER_WORKER;
    stock.global = {"    log " + Dir + "/no-syslog.sock local0"};
    startBalancer({}, stock);
    Haproxy->reload();
    EXPECT_TRUE(eventually([&] { return Haproxy->log().find(LOG_ALERT) != std::string::npos; }))
        << Haproxy->log();
}

TEST_F(Fleet, WithNoServerUpEveryFileFails)
{
    const std::string tree = mkdir("tree");
    const Paths all = files(tree, 6);
    startStandIns(3, {});
    startBalancer();
    for (const auto& standIn : StandIns)
        standIn->kill();
    // Once the checks have taken every server out, the balancer accepts and closes at once.
    ASSERT_TRUE(eventually(
        [&] { return Haproxy->log().find("has no server available") != std::string::npos; }))
        << Haproxy->log();

    const ProcessResult result = lumclient({"-s", "scan:" + tree}, Jobs);
    const Ledger ledger(result.out);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(describe(ledger.problems()), "");
    EXPECT_EQ(ledger.files(Outcome::Failed), all);
    EXPECT_EQ(ledger.errors(), all.size());
    for (const std::string& path : all)
        EXPECT_THAT(result.out, HasSubstr("\n" + RULE + "\n" + path + "\nERROR"));
    EXPECT_EQ(result.out.find("OK"), std::string::npos) << result.out;
}
