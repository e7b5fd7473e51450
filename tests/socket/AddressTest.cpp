/*
 * Pins down how an address text is taken apart and how a host becomes endpoints. Parsing is
 * checked alone, without a lookup: form, family, host and port all follow from the characters.
 * Address::resolve is then given a host and a port number separately and returns a list of
 * endpoints, or an empty list with the reason in errno. The test that needs the name localhost is
 * skipped where that name has no address.
 */
#include "Socket/Socket"
#include "support/Localhost.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/socket.h>
#include <vector>

using ORVEX::Address;

TEST(Address, TheTextDecidesFormFamilyHostAndPort)
{
    using Form = Address::Form;
    // Without a colon the text is a path, and a leading slash does not make one:
    // "/a/path:with/colon" splits at its first colon. The bracketed form needs both a leading "["
    // and a "]:", and the first "]:" ends the host, so "[::1]:3310]:1" gives "[::1]" and a port
    // whose digits stop at "]".
    const struct
    {
        std::string text;
        Form form;
        int family;
        std::string host;
        bool hasPort;
        unsigned int port;
    } cases[] = {
        {"/tmp/lumsock", Form::Path, AF_UNIX, "/tmp/lumsock", false, 0},
        {"", Form::Path, AF_UNIX, "", false, 0},
        {"/tmp/[x]", Form::Path, AF_UNIX, "/tmp/[x]", false, 0},
        {"[::1]", Form::HostPort, AF_INET, "[", false, 0}, // no "]:": split at the first ':'
        {"127.0.0.1:3310", Form::HostPort, AF_INET, "127.0.0.1", true, 3310},
        {"scan.example:3310x", Form::HostPort, AF_INET, "scan.example", true, 3310},
        {"localhost:\t7", Form::HostPort, AF_INET, "localhost", true, 7},
        {"/a/path:with/colon", Form::HostPort, AF_INET, "/a/path", false, 0},
        {":3310", Form::HostPort, AF_INET, "", true, 3310},
        {"::1:3310", Form::HostPort, AF_INET, "", false, 0},
        {"[::1:3310", Form::HostPort, AF_INET, "[", false, 0},
        {"x[::1]:3310", Form::HostPort, AF_INET, "x[", false, 0},
        {"127.0.0.1:65536", Form::HostPort, AF_INET, "127.0.0.1", false, 0},
        {"[::1]:3310", Form::Bracketed, AF_INET6, "[::1]", true, 3310},
        {"[fe80::1%lo]:0", Form::Bracketed, AF_INET6, "[fe80::1%lo]", true, 0},
        {"[::1]:3310]:1", Form::Bracketed, AF_INET6, "[::1]", true, 3310},
        {"[::1]:", Form::Bracketed, AF_INET6, "[::1]", false, 0},
        {"[::1]:99999", Form::Bracketed, AF_INET6, "[::1]", false, 0},
        {"[localhost]:80", Form::Bracketed, AF_INET6, "[localhost]", true, 80},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const Address address(c.text);
        EXPECT_EQ(address.form(), c.form);
        EXPECT_EQ(address.family(), c.family);
        EXPECT_EQ(ORVEX::Socket::familyOf(c.text), c.family); // what the engine creates

        EXPECT_EQ(address.host(), c.host);
        EXPECT_EQ(address.hasPort(), c.hasPort);
        // Port 0 is a real value here, as in "[fe80::1%lo]:0", so hasPort tells it from a missing
        // port. The 0 in rows without a port is only filler and is not compared.
        if (c.hasPort)
        {
            EXPECT_EQ(address.port(), c.port);
        }
    }
}

TEST(Address, NumericHostsResolveToThemselves)
{
    const struct
    {
        std::string host;
        std::string endpoint;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1:3310"},
        {"127.1", "127.0.0.1:3310"}, // the short forms the IPv4 lookup always took
        {"[::1]", "[::1]:3310"},
        {"[::ffff:127.0.0.1]", "[::ffff:127.0.0.1]:3310"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.host);
        const std::vector<Address::Endpoint> endpoints = Address::resolve(c.host, 3310);
        // Stops the test on a wrong count, since the lines below index the first element.
        ASSERT_EQ(endpoints.size(), 1u);
        EXPECT_EQ(endpoints[0].text(), c.endpoint);
        EXPECT_EQ(endpoints[0].family(), c.host[0] == '[' ? AF_INET6 : AF_INET);
    }
}

TEST(Address, HostsWithoutAnAddressSetErrno)
{
    const struct
    {
        std::string host;
        int error;
    } cases[] = {
        // Brackets hold an IPv6 address and nothing else.
        {"[127.0.0.1]", EINVAL},
        {"[localhost]", EINVAL},
        {"[]", EINVAL},
        {"[::1%no-such-interface]", EINVAL},
        // The errno a name without an address always gave.
        {"no-such-host.invalid", EHOSTUNREACH},
        {"", EHOSTUNREACH},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.host);
        // Cleared so that the error left by the row before cannot pass for this one's.
        errno = 0;
        EXPECT_TRUE(Address::resolve(c.host, 3310).empty());
        EXPECT_EQ(errno, c.error);
    }
}

TEST(Address, ANameGivesEveryAddressWithThePort)
{
    if (!support::haveLocalhost())
        GTEST_SKIP() << "the name localhost has no address here (no hosts file?)";
    const std::vector<Address::Endpoint> endpoints = Address::resolve("localhost", 3310);
    ASSERT_FALSE(endpoints.empty());
    bool loopback4 = false;
    for (const Address::Endpoint& endpoint : endpoints)
    {
        SCOPED_TRACE(endpoint.text());
        EXPECT_TRUE(endpoint.family() == AF_INET || endpoint.family() == AF_INET6);
        const std::string text = endpoint.text();
        // The last five characters are compared, the length of ":3310", which works for both the
        // plain and the bracketed endpoint text.
        EXPECT_EQ(text.substr(text.size() - 5), ":3310");
        loopback4 = loopback4 || text == "127.0.0.1:3310";
    }
    EXPECT_TRUE(loopback4);
}
