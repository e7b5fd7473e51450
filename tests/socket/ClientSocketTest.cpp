/*
 * Checks how a client socket connects and what it reports when it cannot, over UNIX paths, IPv4
 * text and bracketed IPv6 text. Most tests use real listeners within one thread: a connect
 * completes through the listen backlog, so the client connects first and the server accepts
 * afterwards. Expected failures are caught and compared as message text. Where live ports appear
 * among bad addresses, a last select(0) returning 0 shows that none of them reached a listener.
 * The tests of several addresses per host replace the lookup with a fixed list and run each case
 * blocking and non-blocking through one shared driver.
 */
#include "SocketTestSupport.h"

#include "Socket/Socket"
#include "support/Localhost.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <vector>

using sockettest::TempDir;

namespace
{

/// Opens up the address builder so its bounds can be checked directly.
class AddressProbe : public ORVEX::ClientSocket
{
public:
    AddressProbe() : ClientSocket(AF_UNIX, SOCK_STREAM) {}
    using ClientSocket::makeUnixAddress;
};

class ClientSocketTest : public ::testing::Test
{
protected:
    /// A path of exactly length characters inside the temporary folder.
    std::string pathOfLength(std::size_t length) const
    {
        std::string path = dir.file("");
        // The file name needs at least one character. With a prefix of 20 characters and a length
        // of 70, 50 letters are appended; with a prefix of 70 the empty result tells the caller
        // that the folder's path is too long for the test.
        if (path.size() + 1 > length)
            return {};
        path.append(length - path.size(), 'p');
        return path;
    }

    /// The text of the error connect throws, or "" when it connected.
    static std::string connectError(const std::string& address, int af)
    {
        // A fresh client for each call, so nothing carries over from an earlier attempt. It is
        // gone when the function returns, yet a connection it made stays in the listener's queue
        // and can still be selected and accepted.
        ORVEX::ClientSocket client(af, SOCK_STREAM);
        try
        {
            client.connect(address);
            return {};
        }
        catch (const ORVEX::SocketConnectingException& error)
        {
            // Only this exception type becomes text; another one leaves the function and fails the
            // test.
            return error.getMessage();
        }
    }

    static std::string refusal(const std::string& address, int error)
    {
        // Has to match the thrown message character for character: address "/tmp/a" with ENOENT (2
        // on Linux) gives "error while connecting /tmp/a errno:2".
        return "error while connecting " + address + " errno:" + std::to_string(error);
    }

    TempDir dir;
};

} // namespace

TEST_F(ClientSocketTest, UnixFailuresNameAddressAndErrno)
{
    const std::string stale = dir.file("stale.sock");
    // The file exists but nothing listens behind it, which separates ECONNREFUSED from the ENOENT
    // of a path that is absent.
    sockettest::makeStaleSocket(stale);
    // As many characters as the field has bytes, so one too many: no room is left for the
    // terminating null.
    const std::string tooLong = pathOfLength(sizeof(sockaddr_un::sun_path));
    ASSERT_FALSE(tooLong.empty());
    const std::vector<std::pair<std::string, int>> cases = {
        {dir.file("missing.sock"), ENOENT},
        {stale, ECONNREFUSED},
        {tooLong, ENAMETOOLONG},
        {tooLong + std::string(200, 'q'), ENAMETOOLONG},
    };
    for (const auto& [address, error] : cases)
    {
        SCOPED_TRACE(address);
        EXPECT_EQ(connectError(address, AF_UNIX), refusal(address, error));
    }
}

TEST_F(ClientSocketTest, ARequiredPeerIsRootOrTheUserNamed)
{
    // Root's listener would pass any check: the listener runs as an unprivileged user.
    const int result = support::runUnprivileged(
        []
        {
            // mkdtemp writes the chosen name over the X's, so this must be a writable array and
            // not a pointer to a literal. The folder is made inside the callback and so belongs to
            // the unprivileged user.
            char folder[] = "/tmp/lum-peer-XXXXXX";
            if (::mkdtemp(folder) == nullptr)
                return false;
            const std::string path = std::string(folder) + "/peer.sock";
            // Declared outside the inner block so that the result outlives the listener, which is
            // destroyed before its file and folder are removed.
            bool passed = false;
            {
                ORVEX::ServerSocket listener(AF_UNIX, SOCK_STREAM);
                listener.bind(path);
                // None of the three connects below is accepted, so the backlog has to hold them.
                listener.listen(8);
                // Gives 0 for a connect that succeeds, else the error number the client kept,
                // which is read after the throw. A negative owner means that no peer is required;
                // the parameter is a signed long because uid_t cannot hold -1.
                const auto connects = [&](long owner)
                {
                    ORVEX::ClientSocket client(AF_UNIX, SOCK_STREAM);
                    if (owner >= 0)
                        client.requirePeer(static_cast<uid_t>(owner));
                    try
                    {
                        client.connect(path);
                        return 0;
                    }
                    catch (const ORVEX::SocketConnectingException&)
                    {
                        return client.connectError();
                    }
                };
                const long me = static_cast<long>(::geteuid());
                // No requirement, the listener's own user, then a different one. With an effective
                // user id of 1000, requiring 1000 connects and requiring 1001 ends in EPERM.
                passed = connects(-1) == 0 && connects(me) == 0 && connects(me + 1) == EPERM;
            }
            ::unlink(path.c_str());
            ::rmdir(folder);
            return passed;
        });
    EXPECT_EQ(result, 0);
}

TEST_F(ClientSocketTest, LongUnixPathsConnect)
{
    // The second length is the longest that fits: on Linux the field has 108 bytes, so 107
    // characters and the null.
    for (const std::size_t length : {std::size_t{70}, sizeof(sockaddr_un::sun_path) - 1})
    {
        SCOPED_TRACE(length);
        const std::string path = pathOfLength(length);
        if (path.empty())
            GTEST_SKIP() << "temporary folder path too long";
        ORVEX::ServerSocket server(AF_UNIX, SOCK_STREAM);
        server.bind(path);
        server.listen(1);
        EXPECT_EQ(connectError(path, AF_UNIX), "");
        // The connection is already queued although its client is gone, so a select that does not
        // wait must see it.
        EXPECT_EQ(server.select(0), 1);
    }
}

TEST_F(ClientSocketTest, UnixAddressNeverOverrunsItsField)
{
    // The canary has byte alignment and so follows the address without a gap: a copy that runs
    // past the path field shows up there.
    struct Guarded
    {
        sockaddr_un address;
        unsigned char canary[256];
    } guarded;
    // A non-zero fill also keeps a null byte left over from before from passing as the terminator
    // checked further down.
    std::memset(&guarded, 0x5a, sizeof guarded);
    AddressProbe probe;
    socklen_t length = 0;
    EXPECT_FALSE(probe.makeUnixAddress(std::string(300, 'x'), guarded.address, length));
    // The boundary itself: the characters alone would fit, but not with their null.
    EXPECT_FALSE(probe.makeUnixAddress(std::string(sizeof guarded.address.sun_path, 'x'),
                                       guarded.address, length));
    for (const unsigned char byte : guarded.canary)
        ASSERT_EQ(byte, 0x5a);

    const std::string longest(sizeof guarded.address.sun_path - 1, 'x');
    ASSERT_TRUE(probe.makeUnixAddress(longest, guarded.address, length));
    EXPECT_EQ(guarded.address.sun_family, AF_UNIX);
    // Building the string from the array stops at the first null, so equality also proves that the
    // terminator was written in the right place.
    EXPECT_EQ(std::string(guarded.address.sun_path), longest);
    // The length counts the bytes before the path, the path and its null: on Linux 2 + 107 + 1 =
    // 110.
    EXPECT_EQ(length, offsetof(sockaddr_un, sun_path) + longest.size() + 1);
}

TEST_F(ClientSocketTest, PortTextIsReadLikeAStreamExtraction)
{
    ORVEX::ServerSocket server(AF_INET, SOCK_STREAM);
    // Port 0 lets the system choose a free port, which port() then reports.
    server.bind("127.0.0.1:0");
    server.listen(8);
    const unsigned int port = server.port();
    ASSERT_NE(port, 0u);
    const std::string p = std::to_string(port);

    // Blanks before the number are skipped and reading stops at the first character that is no
    // digit, so with port 40000 both " 40000" and "40000abc" mean 40000.
    for (const std::string& address :
         {"127.0.0.1:" + p, "127.0.0.1:" + p + "abc", "127.0.0.1: " + p, "127.0.0.1:\t" + p + " 1"})
    {
        SCOPED_TRACE(address);
        EXPECT_EQ(connectError(address, AF_INET), "");
        // Each connection is accepted before the next address is tried, so that a later select
        // cannot be satisfied by an earlier connect.
        ASSERT_EQ(server.select(sockettest::generousMsec), 1);
        server.accept();
    }

    // A wrapped number would reach our own server: none may connect anywhere.
    const std::vector<std::string> refused = {
        "127.0.0.1:x",
        "127.0.0.1:",
        "127.0.0.1:0",
        "127.0.0.1:65536",
        "127.0.0.1:99999999999",
        "127.0.0.1:-1",
        "127.0.0.1:" + std::to_string(65536 + port),
        "127.0.0.1:" + std::to_string(4294967296ull + port),
        "no-such-host.invalid:80",
        ":" + p,
    };
    // With port 40000 the two computed numbers are 105536, which cut to 16 bits is 40000 again,
    // and 4295007296, which cut to 32 bits is 40000 too.
    for (const std::string& address : refused)
    {
        SCOPED_TRACE(address);
        const std::string error = connectError(address, AF_INET);
        // Only the start of the message is compared, as the error number is not the same for every
        // address in the list.
        EXPECT_EQ(error.rfind("error while connecting " + address + " errno:", 0), 0u) << error;
    }
    EXPECT_EQ(server.select(0), 0);
}

TEST_F(ClientSocketTest, TcpPortWithoutListenerIsRefused)
{
    ORVEX::ServerSocket bound(AF_INET, SOCK_STREAM);
    bound.bind("127.0.0.1:0"); // holds the port, never listens
    const std::string address = "127.0.0.1:" + std::to_string(bound.port());
    EXPECT_EQ(connectError(address, AF_INET), refusal(address, ECONNREFUSED));
}

namespace
{

/// A listener on a loopback host, "127.0.0.1" or "[::1]", and a port there that is bound
/// but never listens, so that a connect to it is refused.
struct Loopback
{
    // The family is taken from the host text, so one constructor serves both IPv4 and IPv6. Each
    // socket gets its own port from the system, and the refusing one keeps its port taken for as
    // long as this object lives.
    explicit Loopback(const std::string& host)
        : Host(host), server(ORVEX::Socket::familyOf(host + ":0"), SOCK_STREAM),
          refusing(ORVEX::Socket::familyOf(host + ":0"), SOCK_STREAM)
    {
        server.bind(host + ":0");
        server.listen(16);
        refusing.bind(host + ":0");
    }

    std::string listening() const { return Host + ":" + std::to_string(server.port()); }
    std::string refused() const { return Host + ":" + std::to_string(refusing.port()); }
    /// Takes the one connection that must be pending; false when there is none.
    bool acceptOne()
    {
        if (server.select(sockettest::generousMsec) != 1)
            return false;
        // The accepted socket is dropped at once; the call only empties the queue, so that a later
        // select(0) counts nothing but unexpected connections.
        server.accept();
        return true;
    }

    std::string Host;
    ORVEX::ServerSocket server;
    ORVEX::ServerSocket refusing;
};

/// Tries the given addresses in their order, whatever the address text names.
class FixedAddresses : public ORVEX::ClientSocket
{
public:
    FixedAddresses(int af, int type, std::vector<ORVEX::Address::Endpoint> endpoints)
        : ClientSocket(af, type), Endpoints(std::move(endpoints))
    {
    }

protected:
    // Stands in for the lookup, so the address text matters only for parsing and for the error
    // message. The int argument is left unwritten.
    std::vector<ORVEX::Address::Endpoint> resolve(const ORVEX::Address&, int&) const override
    {
        return Endpoints;
    }

private:
    std::vector<ORVEX::Address::Endpoint> Endpoints;
};

ORVEX::Address::Endpoint endpointOf(const std::string& address)
{
    const ORVEX::Address parsed(address);
    const std::vector<ORVEX::Address::Endpoint> endpoints =
        ORVEX::Address::resolve(parsed.host(), parsed.port());
    // Each case spells out its exact order of addresses, so a text that yields none or several is
    // an error in the test's setup.
    if (endpoints.size() != 1)
        throw std::runtime_error("no single endpoint for " + address);
    return endpoints.front();
}

/// An address the system refuses at once with EINVAL.
ORVEX::Address::Endpoint truncated(ORVEX::Address::Endpoint endpoint)
{
    // One byte does not even cover the family field. The parameter is a copy, so the caller's
    // endpoint stays usable in other cases.
    endpoint.Length = 1;
    return endpoint;
}

/// An address of a family the system makes no socket for (EAFNOSUPPORT), as IPv6 is on a
/// system without it.
ORVEX::Address::Endpoint unsupported(ORVEX::Address::Endpoint endpoint)
{
    endpoint.Storage.ss_family = 255;
    return endpoint;
}

// The descriptor opened to read the folder is counted too. It adds the same one to every call, so
// differences between two calls are exact.
std::size_t openDescriptors()
{
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

/// Connects the way the engine does: at once, or started and finished around a poll for
/// each address under way. "" once connected, else the error's message.
std::string drive(ORVEX::ClientSocket& client, const std::string& address, bool nonBlocking)
{
    using Connecting = ORVEX::ClientSocket::Connecting;
    try
    {
        if (!nonBlocking)
        {
            client.connect(address);
            return {};
        }
        Connecting state = client.startConnect(address);
        // A failed address can lead to another one being under way, hence a loop. The bound on the
        // rounds turns a state that never ends into a message instead of a hang.
        for (int round = 0; state == Connecting::UnderWay && round < 100; ++round)
        {
            // The descriptor is asked for anew in each round, because moving to another address
            // may have replaced the socket.
            pollfd entry{client.descriptor(), POLLOUT, 0};
            if (::poll(&entry, 1, sockettest::generousMsec) != 1)
                return "no end to the connect";
            // poll reports a connect that failed as well as one that succeeded; this call tells
            // them apart and either finishes, goes on to the next address or throws.
            state = client.finishConnect(address);
        }
        return state == Connecting::Done ? "" : "still under way";
    }
    catch (const ORVEX::SocketConnectingException& error)
    {
        return error.getMessage();
    }
}

// The endpoints are listed in the order they are tried. The pointer does not own its Loopback,
// which must live until tryInTurn returns.
struct TurnCase
{
    std::string name;
    std::vector<ORVEX::Address::Endpoint> endpoints;
    Loopback* reached; // nullptr: every address fails
    int error;         // of the last address, when every one fails
};

/// Every case blocking and non-blocking, from a socket made for IPv4 with a time-out set:
/// a connect that moves to another address keeps the type, the time-out and the number of
/// open descriptors (one less when the last family had no socket to give).
void tryInTurn(const std::vector<TurnCase>& cases)
{
    const std::string address = "host.example:3310";
    for (const TurnCase& c : cases)
        for (const bool nonBlocking : {false, true})
        {
            SCOPED_TRACE(c.name + (nonBlocking ? ", non-blocking" : ", blocking"));
            const int type = SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0);
            FixedAddresses client(AF_INET, type, c.endpoints);
            // 7,500,000 microseconds must read back below as 7 seconds and 500,000 microseconds,
            // on whichever socket ends up connected.
            client.setReceiveTimeout(7'500'000);
            // Counted once the client already holds its socket. If this gives 10, a connect that
            // replaced the socket must still leave 10, since 11 would mean the old one was not
            // closed; 9 is right only when no socket is left.
            const std::size_t before = openDescriptors();
            const std::string error = drive(client, address, nonBlocking);
            // The client is left without a descriptor only if the last address tried was of a
            // family that gives no socket.
            const bool none = c.reached == nullptr && c.error == EAFNOSUPPORT;
            EXPECT_EQ(client.descriptor() < 0, none);
            EXPECT_EQ(openDescriptors(), before - (none ? 1 : 0));
            if (c.reached == nullptr)
            {
                EXPECT_EQ(error, "error while connecting " + address +
                                     " errno:" + std::to_string(c.error));
                // There is no connection to accept and perhaps no descriptor, so the checks below
                // do not apply.
                continue;
            }
            ASSERT_EQ(error, "");
            EXPECT_TRUE(c.reached->acceptOne());
            EXPECT_EQ(sockettest::Probe::familyOf(client),
                      c.endpoints.back().family()); // the connected one is last in each case
            const int fd = client.descriptor();
            // These flags and the time-out belong to the socket, not to the client object, so a
            // replacement has them only if they were set on it again.
            EXPECT_EQ((::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0, nonBlocking);
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            timeval timeout{};
            socklen_t length = sizeof timeout;
            ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, &length), 0);
            EXPECT_EQ(timeout.tv_sec, 7);
            EXPECT_EQ(timeout.tv_usec, 500'000);
        }
}

} // namespace

TEST_F(ClientSocketTest, IPv4AddressTextsFailAsTheyAlwaysDid)
{
    Loopback v4("127.0.0.1");
    const std::string p = std::to_string(v4.server.port());
    // "127.1" is the old short form of 127.0.0.1. A bad port gives EINVAL, while a host that is
    // empty or unknown gives EHOSTUNREACH.
    const struct
    {
        std::string address;
        int error; // 0: connects
    } cases[] = {
        {v4.listening(), 0},         {"localhost:" + p, 0},
        {"127.1:" + p, 0},           {v4.refused(), ECONNREFUSED},
        {"127.0.0.1:x", EINVAL},     {"127.0.0.1:0", EINVAL},
        {"127.0.0.1:65536", EINVAL}, {"no-such-host.invalid:" + p, EHOSTUNREACH},
        {":" + p, EHOSTUNREACH},
    };
    const bool localhost = support::haveLocalhost();
    if (!localhost)
        std::cout << "[ SKIPPED  ] localhost:PORT: the name localhost has no address here\n";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.address);
        // Only the case that needs the name is left out; the others run on a system without it as
        // well.
        if (!localhost && c.address.rfind("localhost:", 0) == 0)
            continue;
        // The family the engine creates its socket with.
        const int af = ORVEX::Socket::familyOf(c.address);
        EXPECT_EQ(af, AF_INET);
        EXPECT_EQ(connectError(c.address, af), c.error == 0 ? "" : refusal(c.address, c.error));
        if (c.error == 0)
        {
            EXPECT_TRUE(v4.acceptOne());
        }
    }
    // The successful connects were each accepted above, so anything still queued came from an
    // address that should have failed.
    EXPECT_EQ(v4.server.select(0), 0);
}

TEST_F(ClientSocketTest, BracketedIPv6ReachesAnIPv6Listener)
{
    if (!sockettest::haveLoopback6())
        GTEST_SKIP() << "no IPv6 loopback address";
    Loopback v4("127.0.0.1");
    Loopback v6("[::1]");
    const std::string p4 = std::to_string(v4.server.port());
    const std::string p6 = std::to_string(v6.server.port());
    const struct
    {
        std::string address;
        int af; // the socket's family before the connect
        Loopback* reached;
        int error;
    } cases[] = {
        {v6.listening(), AF_INET6, &v6, 0},
        {v6.listening(), AF_INET, &v6, 0}, // a socket of the other family is replaced
        {v6.listening(), AF_UNIX, &v6, 0},
        {"[::1]: " + p6 + "x", AF_INET6, &v6, 0},
        {"[::ffff:127.0.0.1]:" + p4, AF_INET6, &v4, 0},
        {v6.refused(), AF_INET6, nullptr, ECONNREFUSED},
        {"[::1]", AF_INET, nullptr, EINVAL},
        {"[::1]:", AF_INET6, nullptr, EINVAL},
        {"[::1]:0", AF_INET6, nullptr, EINVAL},
        {"[::1]:65536", AF_INET6, nullptr, EINVAL},
        {"[::1:" + p6, AF_INET, nullptr, EINVAL},
        {"::1:" + p6, AF_INET, nullptr, EINVAL},
        {"[]:" + p6, AF_INET6, nullptr, EINVAL},
        {"[127.0.0.1]:" + p4, AF_INET6, nullptr, EINVAL},
        {"[localhost]:" + p4, AF_INET6, nullptr, EINVAL},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.address + " from family " + std::to_string(c.af));
        EXPECT_EQ(connectError(c.address, c.af),
                  c.reached != nullptr ? "" : refusal(c.address, c.error));
        if (c.reached != nullptr)
        {
            EXPECT_TRUE(c.reached->acceptOne());
        }
    }
    EXPECT_EQ(v4.server.select(0), 0);
    EXPECT_EQ(v6.server.select(0), 0);
}

TEST_F(ClientSocketTest, AHostsAddressesAreTriedInTurn)
{
    Loopback v4("127.0.0.1");
    const auto listening = endpointOf(v4.listening());
    const auto refused = endpointOf(v4.refused());
    // The error reported is that of the last address: a bad one followed by a refused one gives
    // ECONNREFUSED, and the reverse order gives EINVAL.
    tryInTurn({
        {"the first", {listening}, &v4, 0},
        {"after a refusal", {refused, refused, listening}, &v4, 0},
        {"after a bad address", {truncated(refused), listening}, &v4, 0},
        {"after a family without sockets", {unsupported(refused), listening}, &v4, 0},
        {"every one refused", {truncated(refused), refused}, nullptr, ECONNREFUSED},
        {"the last one bad", {refused, truncated(refused)}, nullptr, EINVAL},
        {"the last one of a family without sockets",
         {refused, unsupported(refused)},
         nullptr,
         EAFNOSUPPORT},
    });
}

TEST_F(ClientSocketTest, AHostsAddressesOfBothFamiliesAreTriedInTurn)
{
    if (!sockettest::haveLoopback6())
        GTEST_SKIP() << "no IPv6 loopback address";
    Loopback v4("127.0.0.1");
    Loopback v6("[::1]");
    // tryInTurn starts from an IPv4 socket, so "IPv6 after IPv4" needs one change of family, and
    // "IPv4 after IPv6" needs a change to IPv6 and another one back.
    tryInTurn({
        {"IPv6 alone", {endpointOf(v6.listening())}, &v6, 0},
        {"IPv6 after IPv4", {endpointOf(v4.refused()), endpointOf(v6.listening())}, &v6, 0},
        {"IPv4 after IPv6", {endpointOf(v6.refused()), endpointOf(v4.listening())}, &v4, 0},
        {"both refused",
         {endpointOf(v4.refused()), endpointOf(v6.refused())},
         nullptr,
         ECONNREFUSED},
    });
}
