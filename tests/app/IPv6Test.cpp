#include "EndToEnd.h"

#include "support/Loopback6.h"

#include <algorithm>
#include <regex>

using IPv6 = EndToEnd;
using Args = std::vector<std::string>;

namespace
{

// The second line feed is the one a raw command leaves on standard error even when it succeeds.
std::string connectFailure(const std::string& address, int error)
{
    return "sendRequest : SocketConnectingException : error while connecting " + address +
           " errno:" + std::to_string(error) + "\n\n";
}

} // namespace

TEST_F(IPv6, ABracketedAddressReachesTheServer)
{
    if (!support::haveLoopback6())
        GTEST_SKIP() << "no IPv6 loopback address";
    support::StandInProcess& lumserver = server("version\t0\treply\tv1", "tcp6");
    // rfind from position 0 matches only a prefix, so this proves the exchanges below really use
    // IPv6.
    ASSERT_EQ(lumserver.address().rfind("[::1]:", 0), 0u) << lumserver.address();

    const ProcessResult raw = lumclient({"version"});
    EXPECT_EQ(raw.out, "v1");
    EXPECT_EQ(raw.err, "\n");
    EXPECT_EQ(raw.status, 0);

    const std::string a = file("a");
    const std::string b = file("b");
    Args expected = {"version"};
    // One exchange at a time, and several in flight on non-blocking sockets.
    for (const std::string jobs : {"1", "4"})
    {
        SCOPED_TRACE("LUMCLIENT_JOBS=" + jobs);
        ProcessOptions options;
        options.env["LUMCLIENT_JOBS"] = jobs;
        const ProcessResult scan = lumclient({"-s", "scan:" + Dir + "/[ab]"}, options);
        EXPECT_EQ(withoutTime(scan.out),
                  a + "\tOK\n" + b + "\tOK\n" + RULE +
                      "\n2 Files scanned.\n0 Viruses found.\n0 Errors.\nin TIME\n\n");
        EXPECT_EQ(scan.err, "");
        EXPECT_EQ(scan.status, 0);
        expected.push_back("scan:" + a);
        expected.push_back("scan:" + b);
    }
    Args requests = lumserver.requests();
    // With four jobs a and b may arrive in either order, so both lists are sorted; the first
    // element stays put, as version must come first.
    std::sort(requests.begin() + 1, requests.end());
    std::sort(expected.begin() + 1, expected.end());
    EXPECT_EQ(requests, expected);
}

TEST_F(IPv6, FailuresNameTheAddressAsConfigured)
{
    if (!support::haveLoopback6())
        GTEST_SKIP() << "no IPv6 loopback address";
    support::StandInProcess& lumserver = server("", "tcp6");
    const std::string gone = lumserver.address();
    lumserver.kill();
    // A killed server's port refuses the connection; a missing port, port 0 or a bracketed host
    // name yields EINVAL instead.
    for (const auto& [address, error] : {std::pair<std::string, int>{gone, ECONNREFUSED},
                                         {"[::1]", EINVAL},
                                         {"[::1]:0", EINVAL},
                                         {"[localhost]:3310", EINVAL}})
    {
        SCOPED_TRACE(address);
        writeConfig("[common]\nSocket=" + address + "\n");
        const ProcessResult result = lumclient({"version"});
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, connectFailure(address, error));
        EXPECT_EQ(result.status, 0);
    }
}
