// The scan server away in mid-scan while files are in flight: the files under way wait with
// the scan instead of failing or storming the address, and the output is byte for byte that
// of one file at a time.

#include "EndToEnd.h"
#include "Ledger.h"

#include "support/ConnectTrace.h"
#include "support/FullListener.h"
#include "support/SocketFile.h"

#include <algorithm>
#include <chrono>
#include <regex>

using Outcome = Ledger::Outcome;
using namespace std::chrono_literals;

namespace
{

/// Enough files that a third of them lasts a second at one at a time, 10 ms a file.
constexpr int TREE = 300;
/// The most files in flight, one per worker of the stand-in.
constexpr std::size_t MOST = 16;
/// One file at a time first: it is the oracle of the other.
const char* const JOBS[] = {"1", "16"};

struct Scan
{
    std::string jobs;
    ProcessResult result;
    std::size_t peak = 0; ///< of the server started again, if it was
};

/// The output of files in flight against that of one at a time: stdout the same but for the
/// elapsed time, stderr no longer than one line more for each file that was under way when
/// the server went. A killed server does not go at once: the kernel closes its connections
/// before its listening socket, so each exchange thread can meet it twice, once cut off and
/// once in a connection made meanwhile.
void expectAsOneAtATime(const Scan& one, const Scan& many)
{
    EXPECT_EQ(withoutTime(many.result.out), withoutTime(one.result.out));
    EXPECT_LE(lines(many.result.err).size(), lines(one.result.err).size() + 2 * MOST)
        << "stderr of " << many.jobs << " in flight, first lines:\n"
        << many.result.err.substr(0, 2000);
}

class Outage : public EndToEnd
{
protected:
    /// The tree scanned with jobs in flight; the server is killed once a third of the files
    /// were asked, and started again on the same address once the scan waits for it.
    Scan scanThroughARestart(const std::string& tree, const std::string& jobs)
    {
        // A worker for every file in flight, so that the peak can reach them; 10 ms a file.
        // The default answer is one write after the wait: a kill leaves no partial reply.
        support::StandInProcess& lumserver =
            server("", "unix", {"--workers", std::to_string(MOST), "--delay", "10"});
        ProcessOptions options;
        options.env["LUMCLIENT_JOBS"] = jobs;
        bool killed = false;
        bool started = false;
        options.watch = [&](const support::ChildProcess& client)
        {
            if (!killed && lumserver.requests().size() >= TREE / 3)
            {
                lumserver.kill();
                killed = true;
            }
            // Past the attempts of a file, the scan waits for the server.
            else if (killed && !started &&
                     client.err().find("Waiting for the scan server") != std::string::npos)
            {
                lumserver.start();
                started = true;
            }
        };
        Scan scan{jobs, lumclient({"-s", "scan:" + tree}, options), 0};
        lumserver.stop();
        scan.peak = lumserver.peakConnections();
        EXPECT_TRUE(killed && started);
        return scan;
    }

    /// The tree scanned with jobs in flight and no server at the address, under trace when
    /// it can trace.
    Scan scanWithoutServer(const std::string& tree, const std::string& jobs,
                           const support::ConnectTrace* trace)
    {
        std::vector<std::string> argv{LUMCLIENT_BIN, "-s", "-x", "scan:" + tree};
        if (trace != nullptr)
            argv = trace->wrap(argv);
        ProcessOptions options;
        options.env = {
            {"LUMCLIENT_CONFIG", Config}, {"LUMCLIENT_JOBS", jobs}, {"LUMCLIENT_SERVER_WAIT", "3"}};
        options.timeout = 60s;
        const auto begin = std::chrono::steady_clock::now();
        Scan scan{jobs, runProcess(argv, options), 0};
        // The wait, the attempts of one file and a few seconds: only so that it never hangs.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
        return scan;
    }
};

} // namespace

TEST_F(Outage, FilesInFlightRideOutAServerRestartAsOneFileAtATimeDoes)
{
    const std::string tree = mkdir("tree");
    const std::set<std::string> all = files(tree, TREE);
    std::vector<Scan> scans;
    for (const std::string jobs : JOBS)
    {
        SCOPED_TRACE("LUMCLIENT_JOBS=" + jobs);
        scans.push_back(scanThroughARestart(tree, jobs));
        const Scan& scan = scans.back();
        EXPECT_FALSE(scan.result.timedOut);
        EXPECT_EQ(scan.result.status, 0);
        const Ledger ledger(scan.result.out);
        EXPECT_EQ(describe(ledger.problems()), "");
        // Compared without printing: a difference would list hundreds of paths.
        EXPECT_TRUE(ledger.files(Outcome::Clean) == all)
            << ledger.files(Outcome::Clean).size() << " of " << all.size() << " clean";
        EXPECT_EQ(ledger.files(Outcome::Failed).size(), 0u);
        EXPECT_EQ(outageProblems(scan.result.err, Server->address()), "");
        // Back to as many exchanges at once as before the server went.
        EXPECT_EQ(scan.peak, std::stoul(jobs));
    }
    expectAsOneAtATime(scans[0], scans[1]);
}

TEST_F(Outage, AServerThatStaysAwayEndsTheScanAsOneFileAtATimeDoesWithoutAStormOfConnects)
{
    const std::string address = Dir + "/gone.sock";
    support::makeSocketFile(address);
    writeConfig("[common]\nSocket=" + address + "\n");
    const std::string tree = mkdir("tree");
    files(tree, TREE);
    const support::ConnectTrace trace(Dir + "/connects");
    const std::string untraceable = trace.unavailable();
    const std::string reason = address + ": Connection refused";
    std::vector<Scan> scans;
    for (const std::string jobs : JOBS)
    {
        SCOPED_TRACE("LUMCLIENT_JOBS=" + jobs);
        scans.push_back(scanWithoutServer(tree, jobs, untraceable.empty() ? &trace : nullptr));
        const Scan& scan = scans.back();
        EXPECT_FALSE(scan.result.timedOut);
        EXPECT_EQ(scan.result.status, 0);
        // The one file asked about is echoed and failed, the reports printed all the same.
        const Ledger ledger(scan.result.out);
        EXPECT_EQ(describe(ledger.problems()), "");
        EXPECT_EQ(ledger.files().size(), 1u);
        EXPECT_EQ(ledger.files(Outcome::Failed).size(), 1u);
        EXPECT_THAT(scan.result.out, ::testing::HasSubstr("</lumreport>"));
        EXPECT_THAT(scan.result.err,
                    ::testing::EndsWith("Waiting for the scan server at " + reason +
                                        "\nError: No scan server at " + reason + "\naborting.\n"));
        if (!untraceable.empty())
            continue;
        // Each second of the run, from its first connect: the files in flight find the
        // server gone once each, then one file's attempts and probes go on alone.
        const std::vector<support::ConnectTrace::Time> times = trace.times(address);
        EXPECT_GE(times.size(), 3u) << "the three attempts of the first file";
        const std::vector<std::size_t> perSecond = support::ConnectTrace::perWindow(times, 1s);
        std::size_t most = 0;
        std::string shown;
        for (const std::size_t count : perSecond)
        {
            most = std::max(most, count);
            shown += " " + std::to_string(count);
        }
        EXPECT_LE(most, std::stoul(jobs) + 1) << "connects in each second:" << shown;
    }
    expectAsOneAtATime(scans[0], scans[1]);
    if (!untraceable.empty())
        GTEST_SKIP() << "the connects were not counted: " << untraceable;
}

TEST_F(Outage, AFullBacklogMeetsAFewConnectsASecondThenTheServerWait)
{
    // A listener that never accepts, its backlog full: every connect fails with EAGAIN.
    const std::string address = Dir + "/full.sock";
    const support::FullListener listener(address);
    writeConfig("[common]\nSocket=" + address + "\n");
    const std::string tree = mkdir("tree");
    files(tree, TREE);
    const support::ConnectTrace trace(Dir + "/connects");
    const std::string untraceable = trace.unavailable();
    std::vector<std::string> argv{LUMCLIENT_BIN, "-s", "-x", "scan:" + tree};
    if (untraceable.empty())
        argv = trace.wrap(argv);
    ProcessOptions options;
    const std::string jobs = "256";
    options.env = {{"LUMCLIENT_CONFIG", Config},
                   {"LUMCLIENT_JOBS", jobs},
                   {"LUMCLIENT_TIMEOUT", "6"},
                   {"LUMCLIENT_SERVER_WAIT", "3"}};
    options.timeout = 90s;
    const ProcessResult result = runProcess(argv, options);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0);
    const Ledger ledger(result.out);
    EXPECT_EQ(describe(ledger.problems()), "");
    EXPECT_EQ(ledger.files(Outcome::Failed).size(), 1u);
    // Away once no connect succeeded for a second: the wait of one at a time, its probe a
    // blocking connect that the time-out ends.
    const std::string reason = address + ": Connection timed out";
    EXPECT_THAT(result.err,
                ::testing::EndsWith("Waiting for the scan server at " + reason +
                                    "\nError: No scan server at " + reason + "\naborting.\n"));
    if (!untraceable.empty())
        GTEST_SKIP() << "the connects were not counted: " << untraceable;
    const std::vector<std::size_t> perSecond =
        support::ConnectTrace::perWindow(trace.times(address), 1s);
    std::size_t all = 0;
    std::string shown;
    for (const std::size_t count : perSecond)
        shown += " " + std::to_string(count);
    for (const std::size_t count : perSecond)
    {
        // Each file in flight once, 20 asked again, and the wait's probe.
        EXPECT_LE(count, std::stoul(jobs) + 20 + 1) << "connects in each second:" << shown;
        all += count;
    }
    EXPECT_GE(all, std::stoul(jobs)) << "connects in each second:" << shown;
    EXPECT_LE(all, 2 * (std::stoul(jobs) + 20) + 2) << "connects in each second:" << shown;
}
