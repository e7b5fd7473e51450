/*
 * Sends data between the two ends of a connected pair and checks what arrives, running each test
 * over Unix, IPv4 and IPv6 sockets. connectPair supplies a client and its accepted peer for the
 * transport under test. The tests look at how much one read returns, how a close and an expired
 * time-out appear to the reader, and whether a large send survives signals. Where the outcome
 * depends on data having arrived, waitPending comes before the read, because a stream may deliver
 * one text in several pieces.
 */
#include "SocketTestSupport.h"

#include "Socket/Socket"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <thread>

using sockettest::connectPair;
using sockettest::Probe;
using sockettest::TempDir;
using sockettest::Transport;

namespace
{

// The reply sizes below are chosen around this number: exactly one or two times 10240, 10241 and
// 20580, as well as a single byte.
constexpr std::size_t chunk = 10240;

class SocketExchange : public ::testing::TestWithParam<Transport>
{
protected:
    // Skipping here keeps the test body from running at all, so the tests need no check of their
    // own.
    void SetUp() override
    {
        if (GetParam() == Transport::Tcp6 && !sockettest::haveLoopback6())
            GTEST_SKIP() << "no IPv6 loopback address";
    }

    TempDir dir;
};

std::string transportName(const ::testing::TestParamInfo<Transport>& info)
{
    // Indexed by the enumerator's value, so the order must match that of Transport.
    const char* const names[] = {"Unix", "Tcp", "Tcp6"};
    return names[static_cast<int>(info.param)];
}

/// Keeps signalling a thread, as timers and children do in real programs: a blocked send
/// then returns having sent only part of its text.
class Interrupter
{
public:
    explicit Interrupter(pthread_t target) : Target(target)
    {
        struct sigaction action
        {
        };
        // The handler does nothing but has to exist: the default action of SIGUSR1 ends the
        // process, and an ignored signal would not interrupt a send.
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART
        ::sigaction(SIGUSR1, &action, &Previous);
        // Started only after the handler is in place, or the first signal could end the process.
        Worker = std::thread(
            [this]
            {
                while (!Done)
                {
                    ::pthread_kill(Target, SIGUSR1);
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
            });
    }
    ~Interrupter()
    {
        // The order matters: the worker is stopped and joined before the old action returns, since
        // a signal sent after that could meet the default action.
        Done = true;
        Worker.join();
        ::sigaction(SIGUSR1, &Previous, nullptr);
    }
    Interrupter(const Interrupter&) = delete;
    Interrupter& operator=(const Interrupter&) = delete;

private:
    pthread_t Target;
    struct sigaction Previous
    {
    };
    std::atomic<bool> Done{false};
    std::thread Worker;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Transport, SocketExchange,
                         ::testing::Values(Transport::Unix, Transport::Tcp, Transport::Tcp6),
                         transportName);

TEST_P(SocketExchange, AcceptedSocketHasTheTransportFamily)
{
    const sockettest::Connection c = connectPair(GetParam(), dir);
    EXPECT_EQ(Probe::familyOf(*c.accepted), sockettest::familyOf(GetParam()));
}

TEST_P(SocketExchange, OneReadTakesAllThatIsWaiting)
{
    struct Row
    {
        std::size_t size;
        bool peerCloses;
    };
    // A full last chunk does not wait for more: what came is handed on while the peer pauses.
    const Row rows[] = {
        {chunk, false},           {2 * chunk, false}, {chunk, true}, {2 * chunk, true},
        {2 * chunk + 100, false}, {chunk + 1, false}, {1, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.size);
        const sockettest::Connection c = connectPair(GetParam(), dir);
        const std::string reply = sockettest::pattern(row.size);
        c.accepted->send(reply, 0);
        if (row.peerCloses)
            c.accepted->close();
        // Without this wait the read could rightly return only the part that had arrived so far.
        ASSERT_TRUE(sockettest::waitPending(*c.client, row.size));
        // A read that waited for more would fail here instead of hanging.
        c.client->setReceiveTimeout(2000000);

        std::string buffer;
        EXPECT_EQ(c.client->read(buffer), row.size);
        EXPECT_EQ(buffer.size(), row.size);
        EXPECT_TRUE(buffer == reply);
        if (row.peerCloses)
        {
            EXPECT_EQ(c.client->read(buffer), 0u);
            EXPECT_EQ(buffer, "");
        }
    }
}

TEST_P(SocketExchange, PeerCloseReadsAsZeroBothWays)
{
    {
        const sockettest::Connection c = connectPair(GetParam(), dir);
        c.accepted->close();
        // Starts with old content to show that a read returning 0 also empties the buffer.
        std::string buffer = "stale";
        EXPECT_EQ(c.client->read(buffer), 0u);
        EXPECT_EQ(buffer, "");
    }
    {
        const sockettest::Connection c = connectPair(GetParam(), dir);
        c.client->close();
        std::string buffer = "stale";
        EXPECT_EQ(c.accepted->read(buffer), 0u);
        EXPECT_EQ(buffer, "");
    }
}

TEST_P(SocketExchange, ExpiredReceiveTimeoutThrowsReadError)
{
    const sockettest::Connection c = connectPair(GetParam(), dir);
    // 200000 microseconds, so the read gives up after 0.2 seconds with EAGAIN.
    c.client->setReceiveTimeout(200000);
    std::string buffer;
    try
    {
        c.client->read(buffer);
        FAIL() << "no error";
    }
    catch (const ORVEX::ESocketRead& error)
    {
        EXPECT_EQ(error.displayText(), "ESocketRead : error while reading (" +
                                           std::to_string(EAGAIN) + " : " + std::strerror(EAGAIN) +
                                           ")");
    }
}

TEST_P(SocketExchange, SendDeliversALargeTextWhole)
{
    const sockettest::Connection c = connectPair(GetParam(), dir);
    // Far beyond any socket buffer; the interruptions make the system send only part of it.
    const std::string text = sockettest::pattern(8 << 20);
    std::string received;
    // The reader needs its own thread: 8 MiB do not fit the socket buffers, so the send blocks
    // until the other end takes data out.
    std::thread reader(
        [&c, &received]
        {
            std::string buffer;
            try
            {
                while (c.accepted->read(buffer) > 0)
                {
                    received += buffer;
                    // The pause keeps the buffers full, so that the sender is often blocked when a
                    // signal comes.
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }
            catch (const ORVEX::Exception&)
            {
            }
        });
    {
        // Lives only as long as the send, so the close and the join below are not interrupted.
        const Interrupter interrupter(::pthread_self());
        c.client->send(text, 0);
    }
    // Must come before the join, because the reader's loop ends when it reads 0 at the close.
    c.client->close();
    reader.join();
    EXPECT_EQ(received.size(), text.size());
    // A plain truth check, so that a failure does not print megabytes of text.
    EXPECT_TRUE(received == text);
}

TEST_P(SocketExchange, StreamOperatorsSendAndRead)
{
    const sockettest::Connection c = connectPair(GetParam(), dir);
    *c.client << "answer " << 42;
    c.client->close();
    // "answer 42" has 9 characters, which the two operators may send in separate pieces.
    ASSERT_TRUE(sockettest::waitPending(*c.accepted, 9));
    std::string buffer;
    *c.accepted >> buffer;
    EXPECT_EQ(buffer, "answer 42");
}

TEST_P(SocketExchange, SendingToAClosedPeerDoesNotKillTheProcess)
{
    // The block runs in a child process, so the changed signal action and the exit leave the test
    // program alone. Exit code 0 is reached only if the five sends neither raise SIGPIPE nor let
    // an exception out. Several are made because the first may still be accepted by the system
    // before the peer's close is noticed.
    EXPECT_EXIT(
        {
            // The default action is what would end a client that ignores nothing.
            std::signal(SIGPIPE, SIG_DFL);
            const sockettest::Connection c = connectPair(GetParam(), dir);
            c.accepted->close();
            const std::string large(1 << 20, 'x');
            for (int i = 0; i < 5; ++i)
                c.client->send(large, 0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
