// A client stopped (SIGSTOP) past its silence bound and continued: the replies that came
// meanwhile are read before any deadline is judged, one at a time and in flight.

#include "EndToEnd.h"
#include "Ledger.h"

#include <chrono>
#include <csignal>
#include <optional>

using Outcome = Ledger::Outcome;
using namespace std::chrono_literals;

using StoppedProcess = EndToEnd;

TEST_F(StoppedProcess, RepliesThatCameWhileStoppedAreHeardNotFailedOnTime)
{
    const struct
    {
        std::string jobs;
        int tree;
    } cases[] = {{"1", 4}, {"64", 128}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE("LUMCLIENT_JOBS=" + c.jobs);
        const std::string tree = mkdir("tree" + c.jobs);
        const std::set<std::string> all = files(tree, c.tree);
        // Answered well within the stop, so that every reply waits in its socket.
        support::StandInProcess& lumserver =
            server("", "unix", {"--workers", "64", "--delay", "200"});
        const std::size_t inFlight = std::stoul(c.jobs);
        ProcessOptions options;
        options.env["LUMCLIENT_JOBS"] = c.jobs;
        options.env["LUMCLIENT_TIMEOUT"] = "1";
        options.timeout = 60s;
        options.signal = SIGCONT;
        std::optional<std::chrono::steady_clock::time_point> stopped;
        options.signalWhen = [&](const support::ChildProcess& child)
        {
            if (!stopped && lumserver.requests().size() >= inFlight)
            {
                child.signal(SIGSTOP);
                stopped = std::chrono::steady_clock::now();
            }
            // The stop itself is what is tested: three times the silence bound.
            return stopped && std::chrono::steady_clock::now() - *stopped >= 3s;
        };
        const ProcessResult result = lumclient({"-s", "scan:" + tree}, options);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        const Ledger ledger(result.out);
        EXPECT_EQ(describe(ledger.problems()), "");
        EXPECT_TRUE(ledger.files(Outcome::Clean) == all)
            << ledger.files(Outcome::Clean).size() << " of " << all.size() << " clean";
        EXPECT_EQ(lumserver.requests().size(), all.size()) << "a file asked again";
    }
}
