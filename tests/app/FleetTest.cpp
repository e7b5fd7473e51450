// Several stand-in servers behind the real haproxy, set up as doc/haproxy.cfg sets it up: one
// scan spread over them prints what one server prints, a server dying in mid-scan loses no
// file, and a balancer with no server up fails every file.

#include "EndToEnd.h"
#include "Ledger.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using ::testing::HasSubstr;
using Outcome = Ledger::Outcome;
using Paths = std::set<std::string>;
using namespace std::chrono_literals;

namespace
{

const std::string RULE(40, '=');

/// haproxy on PATH or in /usr/sbin, where Debian puts it off an ordinary user's PATH; empty
/// when neither has it.
std::string findHaproxy()
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(std::string(path != nullptr ? path : "") + ":/usr/sbin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((dir + "/haproxy").c_str(), X_OK) == 0)
            return dir + "/haproxy";
    return "";
}

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

/// A loopback port that was free a moment ago: haproxy cannot bind port 0 and tell which port
/// it got, so the port is chosen here and the start tried again should another take it.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound ? ntohs(address.sin_port) : -1;
}

bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    const bool connected =
        fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return connected;
}

/// A generous bound for waiting on another process: a fault fails the test, never hangs it.
template <typename Condition> bool eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

/// The output with the summary's elapsed time blanked: the one line that may differ.
std::string withoutElapsed(const std::string& out)
{
    return std::regex_replace(out, std::regex("\nin [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\n"),
                              "\nin ELAPSED\n");
}

class Fleet : public EndToEnd
{
protected:
    void SetUp() override
    {
        EndToEnd::SetUp();
        Haproxy = findHaproxy();
        if (Haproxy.empty())
            GTEST_SKIP() << "haproxy is neither on PATH nor in /usr/sbin: install Debian's "
                            "package haproxy to run the tests of several servers";
        Jobs.env["LUMCLIENT_JOBS"] = "16";
    }

    void TearDown() override
    {
        if (BalancerPid > 0)
            stopProcess(BalancerPid);
        StandIns.clear();
        EndToEnd::TearDown();
    }

    void startStandIns(int count, const std::vector<std::string>& options)
    {
        for (int i = 0; i < count; ++i)
            StandIns.push_back(std::make_unique<StandInProcess>(
                mkdir("standin" + std::to_string(i)), "tcp", "", options));
    }

    /// haproxy in the foreground in front of every stand-in; the client's configuration
    /// points at it.
    void startBalancer()
    {
        const std::string config = Dir + "/haproxy.cfg";
        for (int attempt = 0; attempt < 5 && BalancerPid < 0; ++attempt)
        {
            const int port = freePort();
            ASSERT_GT(port, 0);
            writeFile(config, balancerConfig(port));
            const pid_t pid = spawnProcess({"/bin/sh", "-c", "exec \"$0\" -db -f \"$1\" 2>\"$2\"",
                                            Haproxy, config, balancerLog()});
            // An exit before it accepts: the port was taken in between, or the start failed.
            bool exited = false;
            const bool up = eventually(
                [&]
                {
                    exited = ::waitpid(pid, nullptr, WNOHANG) == pid;
                    return exited || accepts(port);
                });
            if (up && !exited)
            {
                BalancerPid = pid;
                writeConfig("[common]\nSocket=127.0.0.1:" + std::to_string(port) + "\n");
            }
            else if (!exited)
                stopProcess(pid);
        }
        ASSERT_GT(BalancerPid, 0) << "haproxy did not start:\n" << readFile(balancerLog());
    }

    std::string balancerLog() const { return Dir + "/haproxy.log"; }

    /// doc/haproxy.cfg's settings, with checks quick enough for a test and time-outs that
    /// only keep a fault from hanging it.
    std::string balancerConfig(int port) const
    {
        std::string config = "global\n"
                             "    maxconn 100\n"
                             // A port that another process holds must fail the start.
                             "    noreuseport\n"
                             "frontend scan\n"
                             "    bind 127.0.0.1:" +
                             std::to_string(port) +
                             "\n"
                             "    mode tcp\n"
                             "    timeout client 60s\n"
                             "    default_backend standins\n"
                             "backend standins\n"
                             "    mode tcp\n"
                             "    timeout server 60s\n"
                             "    timeout queue 60s\n"
                             "    timeout connect 1s\n"
                             "    retries 3\n"
                             "    option redispatch 1\n"
                             "    balance leastconn\n"
                             "    default-server check inter 100ms fall 1 rise 1 maxconn 8\n";
        for (std::size_t i = 0; i < StandIns.size(); ++i)
            config += "    server s" + std::to_string(i) + " " + StandIns[i]->address() + "\n";
        return config;
    }

    /// count files f0000 ... in dir.
    Paths files(const std::string& dir, int count)
    {
        Paths made;
        char name[32];
        for (int i = 0; i < count; ++i)
        {
            std::snprintf(name, sizeof name, "/f%04d", i);
            writeFile(dir + name, "clean\n");
            made.insert(dir + name);
        }
        return made;
    }

    std::multiset<std::string> requestsOfAll() const
    {
        std::multiset<std::string> all;
        for (const auto& standIn : StandIns)
            for (const std::string& request : standIn->requests())
                all.insert(request);
        return all;
    }

    std::string Haproxy;
    pid_t BalancerPid = -1;
    std::vector<std::unique_ptr<StandInProcess>> StandIns;
    ProcessOptions Jobs;
};

} // namespace

TEST_F(Fleet, AScanSpreadOverThreeServersPrintsWhatOneServerPrints)
{
    const std::string tree = mkdir("tree");
    const Paths clean = files(tree, 300);
    file("tree/virus1", testVirus());
    file("tree/virus2", testVirus());
    ASSERT_EQ(::mkfifo((tree + "/pipe").c_str(), 0644), 0);
    const std::vector<std::string> scanTime = {"--workers", "8", "--delay", "2"};

    const StandInProcess& alone = server("", "tcp", scanTime);
    const ProcessResult one = lumclient({"-s", "scan:" + tree}, Jobs);
    const Ledger reference(one.out);
    ASSERT_EQ(describe(reference.problems()), "");
    ASSERT_EQ(reference.files(Outcome::Clean), clean);
    ASSERT_EQ(reference.viruses(), 2u);
    ASSERT_EQ(reference.errors(), 1u);

    startStandIns(3, scanTime);
    ASSERT_NO_FATAL_FAILURE(startBalancer());
    const ProcessResult spread = lumclient({"-s", "scan:" + tree}, Jobs);
    EXPECT_FALSE(spread.timedOut);
    EXPECT_EQ(spread.status, 0);
    EXPECT_EQ(withoutElapsed(spread.out), withoutElapsed(one.out));
    EXPECT_EQ(spread.err, one.err);
    const std::vector<std::string> asked = alone.requests();
    EXPECT_EQ(requestsOfAll(), std::multiset<std::string>(asked.begin(), asked.end()));
    for (const auto& standIn : StandIns)
        EXPECT_GE(standIn->requests().size(), clean.size() / 10) << standIn->address();
}

TEST_F(Fleet, AServerKilledInMidScanLosesNoFile)
{
    const std::string tree = mkdir("tree");
    const Paths all = files(tree, 400);
    // 24 workers at 20 ms a file: the scan takes a third of a second, long enough to kill
    // a server in the middle of it.
    startStandIns(3, {"--workers", "8", "--delay", "20"});
    ASSERT_NO_FATAL_FAILURE(startBalancer());

    ProcessResult result;
    std::thread client([&] { result = lumclient({"-s", "scan:" + tree}, Jobs); });
    StandInProcess& victim = *StandIns[1];
    const bool started = eventually([&] { return victim.requests().size() >= 20; });
    const std::size_t askedBeforeKill = requestsOfAll().size();
    victim.kill();
    client.join();
    ASSERT_TRUE(started);
    ASSERT_LT(askedBeforeKill, all.size()) << "the scan was over before the kill";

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
    EXPECT_LE(asked.size(), all.size() + 8);
    // The balancer closes the client's side of a connection it lost: an empty reply, asked
    // again without a word; a reset would be a failed exchange, logged.
    for (const std::string& line : lines(result.err))
        EXPECT_EQ(
            line,
            "sendRequest : ESocketRead : error while reading (104 : Connection reset by peer)");
}

TEST_F(Fleet, WithNoServerUpEveryFileFails)
{
    const std::string tree = mkdir("tree");
    const Paths all = files(tree, 6);
    startStandIns(3, {});
    ASSERT_NO_FATAL_FAILURE(startBalancer());
    for (const auto& standIn : StandIns)
        standIn->kill();
    // Once the checks have taken every server out, the balancer accepts and closes at once.
    ASSERT_TRUE(eventually(
        [&]
        { return readFile(balancerLog()).find("has no server available") != std::string::npos; }))
        << readFile(balancerLog());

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
