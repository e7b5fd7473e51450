#include "TestClient.h"

#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/StandInProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <thread>

using support::ChildProcess;
using support::TempDir;
using namespace std::chrono_literals;

namespace
{

const std::string program = support::StandInProcess::program();
// A limit and not a pause: waitForFile returns as soon as the file is there, so a long limit costs
// time only when something is broken.
const auto generous = std::chrono::seconds(20);

/// The file's content once it exists, or nullopt at the deadline.
std::optional<std::string> waitForFile(const std::string& path)
{
    const auto deadline = std::chrono::steady_clock::now() + generous;
    while (std::chrono::steady_clock::now() < deadline)
    {
        // The file is read once, on first sight and without a second try, so it has to be complete
        // when its name appears.
        if (std::filesystem::exists(path))
            return support::readWholeFile(path);
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

// Builds the text the record file must hold: for each request its size in bytes, a space, the
// request and a newline. The size keeps a request with a newline in it unambiguous: "line\nwith
// space" is 15 bytes, so its entry starts with "15 line" and runs on over the next line.
std::string recordOf(const std::vector<std::string>& requests)
{
    std::string record;
    for (const std::string& request : requests)
        record += std::to_string(request.size()) + " " + request + "\n";
    return record;
}

// One way to start the program; the test turns each field but the name and the signal into command
// line arguments.
struct Launch
{
    std::string name;
    bool tcp;
    bool fast;
    int stopSignal;
    std::string workers; // empty: the default
    std::string delay;   // empty: none
};

// GoogleTest finds this overload by argument-dependent lookup and shows the name in its messages,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const Launch& launch, std::ostream* out)
{
    *out << launch.name;
}

// The result becomes part of the test's name, so it has to be unique within the suite and made of
// letters, digits and underscores.
std::string launchName(const ::testing::TestParamInfo<Launch>& launch)
{
    return launch.param.name;
}

// GoogleTest constructs the fixture anew for each launch, so no launch sees the socket, ready file
// or record of another.
class Program : public ::testing::TestWithParam<Launch>
{
protected:
    TempDir dir;
};

} // namespace

TEST_P(Program, ServesRecordsAndStopsOnSignal)
{
    const Launch& run = GetParam();
    const std::string socketPath = dir.file("s.sock");
    const std::string ready = dir.file("ready");
    const std::string record = dir.file("record");
    const std::string stats = dir.file("stats");
    // The two kinds of tab differ: \t is a real TAB that separates fields, while \\t reaches the
    // script as a backslash and a t, which the parser decodes. The rule thus matches what begins
    // with "hello", without a limit on uses, and replies "hi", a TAB and "there".
    const std::string script = dir.write("rules", "# greeting\nhello*\t0\treply\thi\\tthere\n");
    std::vector<std::string> argv = {program,   "--script", script,    "--record", record,
                                     "--ready", ready,      "--stats", stats};
    if (run.fast)
        argv.push_back("--fast");
    if (!run.workers.empty())
        argv.insert(argv.end(), {"--workers", run.workers});
    if (!run.delay.empty())
        argv.insert(argv.end(), {"--delay", run.delay});
    // Port 0 lets the system pick a free port, so the address to connect to is known only from the
    // ready file.
    argv.push_back(run.tcp ? "127.0.0.1:0" : socketPath);
    ChildProcess child(argv, dir.file("output"));

    const std::optional<std::string> announced = waitForFile(ready);
    ASSERT_TRUE(announced) << "no ready file";
    ASSERT_FALSE(announced->empty());
    ASSERT_EQ(announced->back(), '\n');
    const std::string address = announced->substr(0, announced->size() - 1);
    if (!run.tcp)
    {
        EXPECT_EQ(address, socketPath);
    }

    const std::string missing = dir.file("missing");
    // Only the first request matches the script; the others get the built-in answers. The last one
    // tells the modes apart: a path that does not exist gives OK with --fast and an error without
    // it.
    const struct
    {
        std::string request;
        std::string reply;
    } cases[] = {
        {"hello world", "hi\tthere"},
        {"version", "lumserver-standin 0.1.0"},
        {"t#scanboot:0", "OK"},
        {"line\nwith space", "ERROR: unknown command"},
        {"scan:" + missing, run.fast ? "OK" : "ERROR: cannot read " + missing},
    };
    std::vector<std::string> sent;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(TestClient::exchange(address, c.request), c.reply);
        sent.push_back(c.request);
    }
    // Checked before the signal, so the requests must be on disk while the server still runs. The
    // exchanges run one after another, which fixes the order of the entries.
    EXPECT_EQ(support::readWholeFile(record), recordOf(sent));

    child.signal(run.stopSignal);
    EXPECT_EQ(child.wait(generous), 0) << support::readWholeFile(dir.file("output")).value_or("");
    EXPECT_FALSE(std::filesystem::exists(socketPath));
    // With one exchange at a time the peak stays at 1 only if a connection is counted out before
    // its client sees it close.
    EXPECT_EQ(support::readWholeFile(stats),
              "peak-connections 1\nrequests " + std::to_string(sent.size()) + "\n");
}

// The launches mix transport, mode, stop signal and worker count instead of trying each
// combination; only TcpDelayed passes --delay.
INSTANTIATE_TEST_SUITE_P(Runs, Program,
                         ::testing::Values(Launch{"UnixTerm", false, false, SIGTERM, "", ""},
                                           Launch{"TcpFastInterrupt", true, true, SIGINT, "", ""},
                                           Launch{"UnixFastOneWorker", false, true, SIGTERM, "1",
                                                  ""},
                                           Launch{"TcpDelayed", true, false, SIGTERM, "8", "30"}),
                         launchName);

// Covers a missing address, options without their value, malformed numbers and numbers just out of
// range: 4294967296 is the first that does not fit 32 bits, and 60001 is one more than the delay
// ProgramStats uses.
TEST(ProgramStart, BadArgumentsGiveUsage)
{
    TempDir dir;
    const std::string path = dir.file("s.sock");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--fast"},
        {"--script"},
        {path, "--ready"},
        {"--bogus", path},
        {path, dir.file("second.sock")},
        {"--ready", "", path},
        {"--workers", "0", path},
        {"--workers", "65", path},
        {"--workers", "2x", path},
        {path, "--workers"},
        {"--delay", "60001", path},
        {"--delay", "-1", path},
        {path, "--delay"},
        {"--stats", "", path},
        {path, "--stats"},
        {"--faults", "100.01", path},
        {"--faults", "-1", path},
        {"--faults", "1e1", path},
        {"--faults", "2.", path},
        {"--faults", ".5", path},
        {"--faults", "inf", path},
        {"--faults", " 2", path},
        {path, "--faults"},
        {"--fault-seed", "4294967296", path},
        {"--fault-seed", "-1", path},
        {"--fault-path", "", path},
        {path, "--fault-path"},
        {"--fault-log", "", path},
        // Quick workers only answer at once.
        {"--quick", path},
        {"--fast", "--quick", "--delay", "1", path},
        {"--fast", "--quick", "--faults", "1", path},
        {"--fast", "--quick", "--fault-path", "/a", path},
        {"--fast", "--quick", "--script", path, path},
    };
    for (const std::vector<std::string>& arguments : cases)
    {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const std::string output = dir.file("output");
        ChildProcess child(argv, output);
        EXPECT_EQ(child.wait(generous), 2);
        EXPECT_NE(support::readWholeFile(output).value_or("").find("usage:"), std::string::npos);
    }
    // Bad arguments must be refused before anything is bound, so no socket file may be left.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ProgramStart, FailsClearlyWhenItCannotStart)
{
    TempDir dir;
    const std::string bad = dir.write("bad.txt", "fine\t0\tclose\nbroken\t0\tnonsense\n");
    const struct
    {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--script", bad, dir.file("s.sock")}, "bad.txt:2: unknown action 'nonsense'"},
        {{"--script", dir.file("none.txt"), dir.file("s.sock")}, "cannot read script"},
        {{"--fault-log", dir.file("no/such/log"), dir.file("s.sock")}, "cannot open"},
        {{dir.file("no/such/dir/s.sock")}, "SocketBindingException"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        // Asking for a ready file in each case lets the test show that a failed start never
        // announces itself.
        std::vector<std::string> argv = {program, "--ready", dir.file("ready")};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const std::string output = dir.file("output");
        ChildProcess child(argv, output);
        EXPECT_EQ(child.wait(generous), 1);
        const std::string text = support::readWholeFile(output).value_or("");
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_FALSE(std::filesystem::exists(dir.file("ready")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("s.sock")));
    }
}

TEST(ProgramStats, ReportThePeakOfConnectionsOpenAtOnce)
{
    TempDir dir;
    const std::string ready = dir.file("ready");
    const std::string stats = dir.file("stats");
    // Requests are recorded before the wait, so all of them in the record file means every
    // worker holds one at once.
    ChildProcess child({program, "--fast", "--workers", "3", "--delay", "60000", "--record",
                        dir.file("record"), "--ready", ready, "--stats", stats, dir.file("s.sock")},
                       dir.file("output"));
    const std::optional<std::string> announced = waitForFile(ready);
    ASSERT_TRUE(announced) << "no ready file";
    const std::string address = announced->substr(0, announced->size() - 1);
    const auto clients = TestClient::pending(address, "scan:/f", 3);
    const auto deadline = std::chrono::steady_clock::now() + generous;
    // Waits until the record holds three entries of "7 scan:/f". Signalling earlier could stop the
    // server before all three workers were busy, and the peak would be lower.
    while (support::readWholeFile(dir.file("record")).value_or("") !=
               recordOf(std::vector<std::string>(3, "scan:/f")) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    // The requests are still being delayed here, so a stop that sat out the delay would miss the
    // limit on the wait.
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(generous), 0);
    EXPECT_EQ(support::readWholeFile(stats), "peak-connections 3\nrequests 3\n");
}

// Does not predict which requests fault: it builds the expected log from what the client sees and
// compares the two after each request.
TEST(ProgramFaults, LogAndStatsShowEveryFaultAsItHappens)
{
    TempDir dir;
    const std::string ready = dir.file("ready");
    const std::string log = dir.file("faults");
    const std::string stats = dir.file("stats");
    ChildProcess child({program, "--fast", "--faults", "50.5", "--fault-seed", "9", "--fault-path",
                        "/always", "--fault-path", "/too", "--fault-log", log, "--stats", stats,
                        "--ready", ready, dir.file("s.sock")},
                       dir.file("output"));
    const std::optional<std::string> announced = waitForFile(ready);
    ASSERT_TRUE(announced) << "no ready file";
    const std::string address = announced->substr(0, announced->size() - 1);

    std::vector<std::string> requests;
    for (int i = 0; i < 20; ++i)
        requests.push_back("scan:/f" + std::to_string(i));
    // The two listed paths must fault every time, even behind the "t#" prefix; the last two
    // requests must never fault.
    requests.insert(requests.end(), {"t#scan:/always", "scan:/too", "scanboot:0", "version"});
    std::string expected;
    std::size_t faults = 0;
    for (const std::string& request : requests)
    {
        SCOPED_TRACE(request);
        const std::string seen = TestClient::outcome(address, request);
        const bool faulted = seen == "reset" || seen == "close" || seen == "error";
        const bool always = request == "t#scan:/always" || request == "scan:/too";
        // Together these two checks say that a listed path always faults, and that another request
        // may fault only if it begins with "scan:".
        EXPECT_TRUE(faulted || !always) << seen;
        EXPECT_TRUE(!faulted || always || request.rfind("scan:", 0) == 0) << seen;
        if (faulted)
        {
            expected += seen + " " + std::to_string(request.size()) + " " + request + "\n";
            ++faults;
        }
        // Flushed before the fault: complete as soon as the client has seen it.
        EXPECT_EQ(support::readWholeFile(log).value_or("(none)"), expected);
    }
    // Two faults are certain from the listed paths, so more than 2 proves that the percentage
    // caused some, and fewer than 20 that it spared some.
    EXPECT_GT(faults, 2u);
    EXPECT_LT(faults, 20u);

    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(generous), 0) << support::readWholeFile(dir.file("output")).value_or("");
    EXPECT_EQ(support::readWholeFile(stats), "peak-connections 1\nrequests " +
                                                 std::to_string(requests.size()) + "\nfaults " +
                                                 std::to_string(faults) + "\n");
}

TEST(ProgramFaults, TakesAPercentFromZeroToAHundred)
{
    TempDir dir;
    const struct
    {
        std::string percent;
        std::optional<bool> faults; // nullopt: either way
    } cases[] = {{"0", false}, {"2", std::nullopt}, {"007.25", std::nullopt}, {"100", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.percent);
        // A ready file named after the percentage keeps waitForFile from taking an earlier
        // launch's announcement for this one's.
        const std::string ready = dir.file("ready-" + c.percent);
        const std::string stats = dir.file("stats-" + c.percent);
        ChildProcess child({program, "--fast", "--faults", c.percent, "--ready", ready, "--stats",
                            stats, dir.file("s.sock")},
                           dir.file("output"));
        const std::optional<std::string> announced = waitForFile(ready);
        ASSERT_TRUE(announced) << support::readWholeFile(dir.file("output")).value_or("");
        const std::string seen =
            TestClient::outcome(announced->substr(0, announced->size() - 1), "scan:/x");
        const bool faulted = seen != "OK";
        // Without a fixed expectation, value_or compares faulted with itself, so either outcome
        // passes.
        EXPECT_EQ(faulted, c.faults.value_or(faulted)) << seen;
        child.signal(SIGTERM);
        EXPECT_EQ(child.wait(generous), 0);
        // The faults line is expected even when the count is 0, because --faults was given.
        EXPECT_EQ(support::readWholeFile(stats),
                  std::string("peak-connections 1\nrequests 1\nfaults ") + (faulted ? "1" : "0") +
                      "\n");
    }
}
