// A server named by a host name: the name is looked up once for a scan, not once a file, one
// at a time and with files in flight.

#include "EndToEnd.h"
#include "Ledger.h"

#include "support/ConnectTrace.h"
#include "support/FileText.h"
#include "support/Localhost.h"

#include <chrono>
#include <regex>

using Outcome = Ledger::Outcome;
using namespace std::chrono_literals;

using ServerName = EndToEnd;

TEST_F(ServerName, IsLookedUpOnceForAScanOneAtATimeAndInFlight)
{
    if (!support::haveLocalhost())
        GTEST_SKIP() << "the name localhost does not resolve to 127.0.0.1 here";
    const support::ConnectTrace trace(Dir + "/calls", true);
    const std::string untraceable = trace.unavailable();
    if (!untraceable.empty())
        GTEST_SKIP() << "the hosts file's reads were not counted: " << untraceable;
    const support::StandInProcess& lumserver = server("", "tcp");
    writeConfig(std::regex_replace(support::readFile(lumserver.config()),
                                   std::regex("127\\.0\\.0\\.1:"), "localhost:"));
    ASSERT_THAT(support::readFile(Config), ::testing::HasSubstr("localhost:"));
    const std::string tree = mkdir("tree");
    const std::set<std::string> all = files(tree, 200);
    for (const std::string jobs : {"1", "16"})
    {
        SCOPED_TRACE("LUMCLIENT_JOBS=" + jobs);
        ProcessOptions options;
        options.env = {{"LUMCLIENT_CONFIG", Config}, {"LUMCLIENT_JOBS", jobs}};
        const ProcessResult result =
            runProcess(trace.wrap({LUMCLIENT_BIN, "-s", "scan:" + tree}), options);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(result.err, "");
        const Ledger ledger(result.out);
        EXPECT_EQ(describe(ledger.problems()), "");
        EXPECT_TRUE(ledger.files(Outcome::Clean) == all)
            << ledger.files(Outcome::Clean).size() << " of " << all.size() << " clean";
        // The resolver reads the hosts file once a lookup: one for the scan, and perhaps one
        // of the library's own.
        const std::size_t reads = trace.opens("/etc/hosts");
        EXPECT_GE(reads, 1u) << "the name was looked up without the hosts file";
        EXPECT_LE(reads, 2u);
    }
}
