/*
 * Drives the listening socket against the real kernel: binding UNIX paths and TCP addresses,
 * waiting with select, accepting, and removing the socket file on close. A server is bound, then
 * made to listen, and only then can a client connect and select report it. UNIX tests work on
 * paths in the fixture's temporary directory, while TCP servers bind port 0 and read the number
 * back, so no port is fixed. RenumberedServer swaps the protected descriptor to reach states the
 * public calls do not offer, and Probe reads that state. Error texts are compared whole, so
 * rewording an exception breaks tests here.
 */
#include "SocketTestSupport.h"

#include "Socket/Socket"
#include "qztools/File"
#include "support/FileText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <future>
#include <limits>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

using sockettest::TempDir;
using support::readFile;
using support::writeFile;

namespace
{

/// Moves its listening descriptor to a chosen number, or waits on another descriptor.
class RenumberedServer : public ORVEX::ServerSocket
{
public:
    RenumberedServer() : ServerSocket(AF_UNIX, SOCK_STREAM) {}
    // target must differ from the present number: dup2 onto itself does nothing, and the close
    // that follows would then end the socket.
    bool moveDescriptorTo(int target)
    {
        // A failed dup2 returns -1 and leaves sock as it was, still owned by the server. A
        // successful one closes whatever was open at target, so the caller must know the number is
        // free.
        if (::dup2(sock, target) != target)
            return false;
        ::close(sock);
        // Both numbers named the same open socket, so closing the old one lost neither the
        // listening state nor the queue of connections.
        sock = target;
        return true;
    }
    /// Owns fd from now on; -1 leaves it with none.
    void replaceDescriptor(int fd)
    {
        ::close(sock);
        // The number is not checked, which lets a test hand in a pipe end or a descriptor that is
        // already closed.
        sock = fd;
    }
};

/// Puts the soft descriptor limit back as it was.
class LimitGuard
{
public:
    LimitGuard() { ::getrlimit(RLIMIT_NOFILE, &Saved); }
    // Being a local's destructor, this also runs when an ASSERT or GTEST_SKIP returns from the
    // test early.
    ~LimitGuard() { ::setrlimit(RLIMIT_NOFILE, &Saved); }
    // A copy would put the limit back a second time, when the copy dies rather than when the test
    // ends.
    LimitGuard(const LimitGuard&) = delete;
    LimitGuard& operator=(const LimitGuard&) = delete;

    const rlimit& saved() const { return Saved; }

private:
    rlimit Saved{};
};

class ServerSocketTest : public ::testing::Test
{
protected:
    static bool isSocket(const std::string& path) { return QZTools::File(path).isSocket(); }

    /// The text of the error bind throws, or "" when it bound.
    static std::string bindError(ORVEX::ServerSocket& server, const std::string& address)
    {
        // Only a SocketBindingException becomes text. Another exception leaves this function and
        // fails the test, so comparing the result checks the type as well as the wording.
        try
        {
            server.bind(address);
            return {};
        }
        catch (const ORVEX::SocketBindingException& error)
        {
            return error.displayText();
        }
    }

    static bool connects(const std::string& address, int af)
    {
        // The client closes on return, but Linux keeps the completed connection in the listener's
        // queue. Callers rely on that when they expect select to give 1 afterwards.
        ORVEX::ClientSocket client(af, SOCK_STREAM);
        try
        {
            client.connect(address);
            return true;
        }
        catch (const ORVEX::SocketConnectingException&)
        {
            return false;
        }
    }

    // GoogleTest constructs a fixture for each test, so the directory is not carried over from one
    // test to the next.
    TempDir dir;
};

/// select(timeout) and its errno, on another thread. A wait that would never end is ended
/// by a connection after a generous bound, so a broken select fails instead of hanging.
std::pair<int, int> selectOrRelease(ORVEX::ServerSocket& server, const std::string& path,
                                    int timeout)
{
    // The async policy forces a real thread. A deferred task would run only inside get(), and the
    // bounded wait below could not guard it.
    std::future<std::pair<int, int>> waiting = std::async(std::launch::async,
                                                          [&server, timeout]
                                                          {
                                                              // errno belongs to the thread, so it is cleared and
                                                              // read here and travels back in the pair; the
                                                              // caller's own errno would say nothing about this
                                                              // call.
                                                              errno = 0;
                                                              const int result =
                                                                  server.select(timeout);
                                                              return std::make_pair(result, errno);
                                                          });
    // A select that returns within the bound, as it should for a negative timeout, takes this way
    // out and no extra connection is made.
    if (waiting.wait_for(std::chrono::milliseconds(sockettest::generousMsec)) ==
        std::future_status::ready)
        return waiting.get();
    // The pending connection makes an endless select return 1, which does not match the expected
    // pair. release stays in scope until get() has the result.
    ORVEX::ClientSocket release(AF_UNIX, SOCK_STREAM);
    release.connect(path);
    return waiting.get();
}

} // namespace

TEST_F(ServerSocketTest, BindReplacesAStaleSocketFile)
{
    const std::string path = dir.file("stale.sock");
    sockettest::makeStaleSocket(path);
    ORVEX::ServerSocket server(AF_UNIX, SOCK_STREAM);
    // The kernel refuses to bind a path that already exists, so an empty error means the leftover
    // file was removed first.
    ASSERT_EQ(bindError(server, path), "");
    server.listen(1);
    EXPECT_TRUE(connects(path, AF_UNIX));
    // Zero is enough here: a UNIX connect has queued the connection by the time it returns.
    EXPECT_EQ(server.select(0), 1);
}

TEST_F(ServerSocketTest, BindLeavesOtherFilesAlone)
{
    const std::string file = dir.file("regular");
    writeFile(file, "keep me");
    const std::string folder = dir.file("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    for (const std::string& path : {file, folder})
    {
        SCOPED_TRACE(path);
        {
            ORVEX::ServerSocket server(AF_UNIX, SOCK_STREAM);
            EXPECT_EQ(bindError(server, path),
                      "SocketBindingException : error while binding " + path);
            // Closing after a failed bind must not delete the path either. The existence check
            // after this block covers the bind, the close and the destructor together.
            server.close();
        }
        EXPECT_TRUE(QZTools::File(path).exists());
    }
    EXPECT_EQ(readFile(file), "keep me");
    EXPECT_TRUE(QZTools::File(folder).isDir());
}

TEST_F(ServerSocketTest, FailedTcpBindNamesTheHostOnly)
{
    ORVEX::ServerSocket first(AF_INET, SOCK_STREAM);
    // first keeps the port bound until the test ends, so the first case below finds it occupied.
    ASSERT_EQ(bindError(first, "127.0.0.1:0"), "");
    const std::string taken = "127.0.0.1:" + std::to_string(first.port());
    // The cases differ in why they fail: a port in use, 70000 above the limit of 65535, a port
    // that is no number, a name under the reserved .invalid domain, and brackets around an IPv4
    // address. The expected text drops the port but keeps the brackets.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {taken, "127.0.0.1"},
        {"127.0.0.1:70000", "127.0.0.1"},
        {"127.0.0.1:x", "127.0.0.1"},
        {"no-such-host.invalid:0", "no-such-host.invalid"},
        {"[::1]:x", "[::1]"},
        {"[::1]:70000", "[::1]"},
        {"[127.0.0.1]:0", "[127.0.0.1]"},
    };
    for (const auto& [address, host] : cases)
    {
        SCOPED_TRACE(address);
        ORVEX::ServerSocket second(AF_INET, SOCK_STREAM);
        EXPECT_EQ(bindError(second, address),
                  "SocketBindingException : error while binding " + host);
    }
}

TEST_F(ServerSocketTest, PortZeroGivesAFreePortThatAccepts)
{
    ORVEX::ServerSocket server(AF_INET, SOCK_STREAM);
    EXPECT_EQ(server.port(), 0u); // nothing bound yet
    server.bind("127.0.0.1:0");
    server.listen(1);
    // An assertion, because the address built from the port on the next line would be useless with
    // 0.
    ASSERT_NE(server.port(), 0u);
    EXPECT_TRUE(connects("127.0.0.1:" + std::to_string(server.port()), AF_INET));
    // A TCP connect may return slightly before the server's side has queued the connection, so
    // this waits with a bound instead of using 0.
    EXPECT_EQ(server.select(sockettest::generousMsec), 1);
}

TEST_F(ServerSocketTest, BindsBracketedIPv6WhateverFamilyItWasMadeWith)
{
    if (!sockettest::haveLoopback6())
        GTEST_SKIP() << "no IPv6 loopback address";
    // AF_INET is the mismatched case: the server starts with an IPv4 descriptor and must hold an
    // IPv6 one after the bind.
    for (const int af : {ORVEX::Socket::familyOf("[::1]:0"), AF_INET})
    {
        SCOPED_TRACE(af);
        ORVEX::ServerSocket server(af, SOCK_STREAM);
        const int on = 1;
        // Set directly on the descriptor made by the constructor, so that the check after the bind
        // can tell whether the option was carried over.
        ASSERT_EQ(::setsockopt(sockettest::Probe::descriptorOf(server), SOL_SOCKET, SO_REUSEADDR,
                               &on, sizeof on),
                  0);
        server.bind("[::1]:0");
        server.listen(1);
        EXPECT_EQ(sockettest::Probe::familyOf(server), AF_INET6);
        // Starting from 0 makes a failed getsockopt fail the expectation too. The descriptor is
        // asked for again because bind may have changed it.
        int reuse = 0;
        socklen_t length = sizeof reuse;
        ::getsockopt(sockettest::Probe::descriptorOf(server), SOL_SOCKET, SO_REUSEADDR, &reuse,
                     &length);
        EXPECT_NE(reuse, 0); // set before the bind, kept across the new descriptor
        ASSERT_NE(server.port(), 0u);
        EXPECT_TRUE(connects("[::1]:" + std::to_string(server.port()), AF_INET6));
        EXPECT_EQ(server.select(sockettest::generousMsec), 1);
    }
}

TEST_F(ServerSocketTest, ListenOnDatagramSocketFails)
{
    // Datagram sockets have no listen operation, so the kernel refuses the call whatever the
    // address.
    ORVEX::ServerSocket server(AF_UNIX, SOCK_DGRAM);
    try
    {
        server.listen(1);
        FAIL() << "no error";
    }
    catch (const ORVEX::SocketException& error)
    {
        EXPECT_EQ(error.displayText(), "SocketException : error while starting to listen");
    }
}

TEST_F(ServerSocketTest, SelectTellsWhetherAConnectionIsPending)
{
    const std::string path = dir.file("server.sock");
    ORVEX::ServerSocket server(AF_UNIX, SOCK_STREAM);
    server.bind(path);
    server.listen(1);
    EXPECT_EQ(server.select(0), 0);
    ORVEX::ClientSocket client(AF_UNIX, SOCK_STREAM);
    client.connect(path);
    EXPECT_EQ(server.select(0), 1);
}

TEST_F(ServerSocketTest, SelectRefusesANegativeTimeoutAtOnce)
{
    const std::string path = dir.file("server.sock");
    for (const bool pending : {false, true})
    {
        // -1 is what poll takes as waiting for ever, -1500 is more than a second below zero, and
        // the smallest int cannot be negated without overflow. Each must give -1 with EINVAL,
        // whether or not a connection is pending.
        for (const int timeout : {-1, -1500, std::numeric_limits<int>::min()})
        {
            SCOPED_TRACE(std::to_string(timeout) + (pending ? " pending" : " idle"));
            // The same path is bound again in each round, which works because the previous server
            // removed its file when destroyed.
            ORVEX::ServerSocket server(AF_UNIX, SOCK_STREAM);
            server.bind(path);
            // Leaves room for the pending client and for the connection selectOrRelease may add.
            server.listen(2);
            ORVEX::ClientSocket client(AF_UNIX, SOCK_STREAM);
            if (pending)
                client.connect(path);
            EXPECT_EQ(selectOrRelease(server, path, timeout), std::make_pair(-1, EINVAL));
            // The refusal left the pending connection where it was.
            EXPECT_EQ(server.select(0), pending ? 1 : 0);
        }
    }
}

TEST_F(ServerSocketTest, SelectCountsAHangUpOrAnErrorAsReadable)
{
    using Server = std::unique_ptr<ORVEX::ServerSocket>;
    const std::string path = dir.file("server.sock");
    const struct
    {
        std::string what;
        std::function<Server()> make;
        // Decides only whether accept is tried after select; the first case sets it although its
        // server never listens.
        bool isListening;
    } cases[] = {
        {"unix, bound, never listening",
         [&]
         {
             // Linux reports a hang-up on a stream socket that is neither connected nor listening,
             // so there is something to see without a client.
             auto server = std::make_unique<ORVEX::ServerSocket>(AF_UNIX, SOCK_STREAM);
             server->bind(path);
             return server;
         },
         true},
        {"unix, listening, then shut down",
         [&]
         {
             auto server = std::make_unique<ORVEX::ServerSocket>(AF_UNIX, SOCK_STREAM);
             server->bind(path);
             server->listen(1);
             server->shutdown(SHUT_RDWR);
             return server;
         },
         true},
        {"tcp, listening, then shut down",
         []
         {
             auto server = std::make_unique<ORVEX::ServerSocket>(AF_INET, SOCK_STREAM);
             server->bind("127.0.0.1:0");
             server->listen(1);
             server->shutdown(SHUT_RDWR);
             return server;
         },
         true},
        {"error: a pipe whose reader is gone",
         []
         {
             // The derived type is needed to plant the pipe end; the caller still sees a plain
             // ServerSocket.
             auto server = std::make_unique<RenumberedServer>();
             int ends[2] = {-1, -1};
             // Throws because the ASSERT macros return without a value and cannot be used in a
             // lambda that returns a server.
             if (::pipe(ends) != 0)
                 throw std::runtime_error("no pipe");
             ::close(ends[0]);
             // Polling the write end of a pipe without a reader reports an error, not readable
             // data. The server closes this end later.
             server->replaceDescriptor(ends[1]);
             return server;
         },
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Server server = c.make();
        EXPECT_EQ(server->select(0), 1);
        // It is accept that then tells the failure.
        if (c.isListening)
        {
            // accept reports failure through an object holding -1, not through a null pointer, so
            // the result can be dereferenced. The pipe is left out of this check.
            EXPECT_EQ(sockettest::Probe::descriptorOf(*server->accept()), -1);
        }
    }
}

TEST_F(ServerSocketTest, SelectOnAClosedDescriptorFailsWithEBADF)
{
    RenumberedServer server;
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    ::close(ends[1]);
    // Nothing may open a descriptor between the closes and the select, since it could take this
    // freed number and make it valid again.
    server.replaceDescriptor(ends[1]);
    errno = 0;
    EXPECT_EQ(server.select(0), -1);
    EXPECT_EQ(errno, EBADF);
    // Leaves the destructor with no descriptor to close, as the old number might be in use
    // elsewhere by then. The close inside this call just fails.
    server.replaceDescriptor(-1);
}

TEST_F(ServerSocketTest, SelectWorksOnADescriptorAbove1023)
{
    // An fd_set has room for descriptors 0 to 1023, so 1500 only works if the wait does not go
    // through one.
    constexpr int target = 1500;
    LimitGuard guard;
    // The limit is one above the highest usable number: descriptor 1500 needs at least 1501, hence
    // the comparison with <=.
    if (guard.saved().rlim_cur <= static_cast<rlim_t>(target))
    {
        rlimit raised = guard.saved();
        // Raising the soft limit as far as the hard one needs no privilege.
        raised.rlim_cur = raised.rlim_max;
        if (raised.rlim_max <= static_cast<rlim_t>(target) ||
            ::setrlimit(RLIMIT_NOFILE, &raised) != 0)
            GTEST_SKIP() << "descriptor limit cannot reach " << target;
    }
    // F_GETFD fails on a number that is not open. This protects an unrelated descriptor that dup2
    // would otherwise close.
    ASSERT_EQ(::fcntl(target, F_GETFD), -1) << "descriptor already in use";

    const std::string path = dir.file("server.sock");
    RenumberedServer server;
    server.bind(path);
    server.listen(1);
    ASSERT_TRUE(server.moveDescriptorTo(target));
    EXPECT_EQ(server.select(0), 0);

    ORVEX::ClientSocket client(AF_UNIX, SOCK_STREAM);
    client.connect(path);
    // This takes microseconds and select takes milliseconds: 10,000,000 and 10,000 are both ten
    // seconds.
    client.setTimeout(sockettest::generousUsec);
    ASSERT_EQ(server.select(sockettest::generousMsec), 1);
    const std::unique_ptr<ORVEX::Socket> accepted = server.accept();
    // A full exchange after the wait shows that the accepted socket and the client still work, not
    // just that select returned the right number.
    accepted->send("still sane", 0);
    std::string buffer;
    client.read(buffer);
    EXPECT_EQ(buffer, "still sane");
}

TEST_F(ServerSocketTest, FailedAcceptGivesASocketWithoutDescriptor)
{
    ORVEX::ServerSocket server(AF_UNIX, SOCK_STREAM);
    server.bind(dir.file("server.sock")); // never listens, so accept fails at once
    const std::unique_ptr<ORVEX::Socket> accepted = server.accept();
    EXPECT_EQ(sockettest::Probe::descriptorOf(*accepted), -1);
    // The failure surfaces at the first use of the returned socket, as an exception.
    EXPECT_THROW(accepted->send("x", 0), ORVEX::EInvalidSocket);
}

TEST_F(ServerSocketTest, CloseDeletesItsSocketFileOnce)
{
    const std::string path = dir.file("server.sock");
    ORVEX::ServerSocket server(AF_UNIX, SOCK_STREAM);
    server.bind(path);
    server.listen(1);
    ASSERT_TRUE(isSocket(path));
    server.close();
    // The server is still in scope, so it was close and not the destructor that removed the file.
    EXPECT_FALSE(QZTools::File(path).exists());

    // Someone else's socket at the same path survives a second close.
    sockettest::makeStaleSocket(path);
    server.close();
    EXPECT_TRUE(isSocket(path));
}

TEST_F(ServerSocketTest, DestructionDeletesItsSocketFile)
{
    const std::string path = dir.file("server.sock");
    {
        ORVEX::ServerSocket server(AF_UNIX, SOCK_STREAM);
        server.bind(path);
        // Without this the final check could pass simply because no file had been made.
        ASSERT_TRUE(isSocket(path));
    }
    EXPECT_FALSE(QZTools::File(path).exists());
}

TEST_F(ServerSocketTest, CloseKeepsAFileThatReplacedTheSocket)
{
    const std::string path = dir.file("server.sock");
    ORVEX::ServerSocket server(AF_UNIX, SOCK_STREAM);
    server.bind(path);
    // Removes only the name; the server keeps its bound socket and still remembers the path.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    writeFile(path, "not a socket");
    // close has to look at what is at the path now: a regular file there must survive, even though
    // the server once bound that name.
    server.close();
    EXPECT_EQ(readFile(path), "not a socket");
}

TEST_F(ServerSocketTest, TcpCloseDeletesNoFile)
{
    // Files named like the address, where a careless close would look.
    sockettest::CwdGuard cwd;
    // Relative names now resolve inside the temporary directory, where a file named after the
    // address would be found.
    std::filesystem::current_path(dir.path());
    // Two decoys, one for the host alone and one for the full address as passed to bind.
    sockettest::makeStaleSocket("127.0.0.1");
    sockettest::makeStaleSocket("127.0.0.1:0");
    {
        ORVEX::ServerSocket server(AF_INET, SOCK_STREAM);
        server.bind("127.0.0.1:0");
        server.listen(1);
        // Called inside the block so that both the explicit close and the destructor have run
        // before the decoys are checked.
        server.close();
    }
    EXPECT_TRUE(isSocket(dir.file("127.0.0.1")));
    EXPECT_TRUE(isSocket(dir.file("127.0.0.1:0")));
}
