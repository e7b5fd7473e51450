/*
 * Sends one request, "scan:x", through the blocking exchange and through the looped one, and
 * expects the same reply bytes and the same failure text from both. The blocking result serves as
 * the expected value, so most cases hold no literal outcome of their own. The looped exchange has
 * no thread or wait of its own here: a small poll loop calls advance when the descriptor is ready
 * and expire when the deadline has passed, until one of them returns true. Two further tests put a
 * listener with a full backlog in front of it, where there is no descriptor event to wait for.
 */
#include "scanclient/LoopedExchange.h"

#include "Engine.h"

#include "scanclient/Exchange.h"
#include "support/Fd.h"
#include "support/FullListener.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using ScanEngine::ExchangeBounds;
using ScanEngine::LoopedExchange;
using support::Script;
using support::ScriptAction;
using LoopedExchangeTest = Engine;
using Clock = LoopedExchange::Clock;
using namespace std::chrono_literals;

namespace
{

/// What an attempt gave: its bytes and the failure logged.
struct Heard
{
    std::string Reply;
    std::string Failure;
    bool operator==(const Heard& other) const
    {
        return Reply == other.Reply && Failure == other.Failure;
    }
};

// GoogleTest prints a failed comparison through this operator; without it a mismatch would show as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const Heard& heard)
{
    return out << "reply \"" << heard.Reply << "\", failure \"" << heard.Failure << "\"";
}

/// Steps an exchange as an exchange loop does, on its events and deadlines, until it is
/// over; between runs after every step.
Heard drive(LoopedExchange& exchange, const std::function<void()>& between = {})
{
    // The first step is taken before any poll, since events and deadline are read from an exchange
    // that has been advanced at least once.
    bool over = exchange.advance(Clock::now());
    const Clock::time_point giveUp = Clock::now() + 30s;
    while (!over && Clock::now() < giveUp)
    {
        const Clock::time_point deadline = exchange.deadline();
        // The wait is capped at 100 ms even when the deadline is far off or time_point::max(), so
        // that between keeps running and the 30 s limit is noticed. The remainder is rounded up:
        // 0.4 ms left gives a wait of 1 ms, where rounding down would spin on zero waits. A
        // deadline already past is clamped to 0, because poll takes a negative timeout as no
        // limit.
        int milliseconds = 100;
        if (deadline != Clock::time_point::max())
            milliseconds = static_cast<int>(std::clamp<long>(
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count(), 0,
                100));
        const std::uint32_t events = exchange.events();
        // With no events wanted the descriptor is -1, which poll ignores, so the call becomes a
        // plain pause until the deadline.
        pollfd watched{events != 0 ? exchange.descriptor() : -1,
                       static_cast<short>(events == EPOLLIN ? POLLIN : POLLOUT), 0};
        const int ready = ::poll(&watched, 1, milliseconds);
        // Read after the poll, so the time spent waiting counts. Readiness is tested before the
        // deadline: when both hold, the exchange is advanced and not expired.
        const Clock::time_point now = Clock::now();
        if (ready > 0)
            over = exchange.advance(now);
        else if (now >= deadline)
            over = exchange.expire(now);
        if (between)
            between();
    }
    // An exchange still unfinished after 30 s is reported here, and what it gathered so far is
    // still returned for the comparison.
    EXPECT_TRUE(over) << "the exchange never ended";
    Heard heard{{}, exchange.attempt().End.Failure};
    exchange.attempt().Chunks.hearAll([&](std::string& chunk) { heard.Reply += chunk; });
    return heard;
}

// Gives the expected outcome: run hands over the chunks as they come and returns the end that
// carries the failure.
Heard blocking(const std::string& address, const ExchangeBounds& bounds)
{
    Heard heard;
    ScanEngine::Exchange exchange(address, bounds);
    heard.Failure =
        exchange.run("scan:x", [&](std::string& chunk) { heard.Reply += chunk; }).Failure;
    return heard;
}

// Runs the same request in steps, with a room and a gate that no other exchange shares. Request,
// room and gate are declared before the exchange, so they are destroyed after it.
Heard looped(const std::string& address, const ExchangeBounds& bounds)
{
    const std::string request = "scan:x";
    ScanEngine::ReplyRoom room(SIZE_MAX, 1);
    ScanEngine::ConnectGate gate(1);
    LoopedExchange exchange(address, bounds, request, room, 0, gate);
    const Heard heard = drive(exchange);
    const ScanEngine::HeldChunks& chunks = exchange.attempt().Chunks;
    // Hearing the chunks in drive leaves their byte count standing. As this is the room's sole
    // user, what the room holds must equal what these chunks hold.
    EXPECT_EQ(chunks.bytes(), heard.Reply.size());
    EXPECT_EQ(room.held(), chunks.held());
    return heard;
}

} // namespace

TEST_F(LoopedExchangeTest, EndsAsTheBlockingExchangeEndsWhateverTheServerDoes)
{
    // Forty bytes at 50 ms apart take about 2 s, while each gap stays well below the 300 ms
    // silence bound set below, so silence is not what cuts this reply.
    const std::vector<std::string> trickle(40, "x");
    const struct
    {
        std::string name;
        std::optional<ScriptAction> action;
        /// How many bytes come before the cut is a matter of timing.
        bool timed = false;
    } cases[] = {
        {"a reply in chunks", ScriptAction::chunks(20ms, {"scan:x", ": ", "OK"})},
        {"a reply at the size bound", ScriptAction::big(1000)},
        {"a reply past the size bound", ScriptAction::big(1001)},
        {"a silent server", ScriptAction::silent()},
        {"a close without a byte", ScriptAction::close()},
        {"a byte every 50 ms past the whole bound", ScriptAction::chunks(50ms, trickle), true},
        {"no server", std::nullopt},
    };
    ExchangeBounds bounds;
    bounds.Silence = Poco::Timespan(0, 300000);
    // The sizes 1000 and 1001 in the cases sit on either side of this bound.
    bounds.MaxReply = 1000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Server.reset();
        // A case without an action gets a path in the test directory where nothing listens.
        const std::string address =
            c.action ? server(Script().add("*", 0, *c.action)).address() : Dir.file("none.sock");
        const Heard expected = blocking(address, bounds);
        const Heard heard = looped(address, bounds);
        // The two runs may be cut after different numbers of bytes, so a timed case compares the
        // failure alone and then checks that whatever arrived is all 'x', at any length.
        if (c.timed)
        {
            EXPECT_EQ(heard.Failure, expected.Failure);
            EXPECT_EQ(heard.Reply, std::string(heard.Reply.size(), 'x'));
        }
        else
            EXPECT_EQ(heard, expected);
    }
}

TEST_F(LoopedExchangeTest, AListenerWithAFullBacklogIsAskedAgainUntilItTakesTheConnection)
{
    support::FullListener listener(Dir.file("full.sock"));
    ExchangeBounds bounds;
    // Five seconds is far more than the 50 ms after which the listener starts to serve, so the
    // connect is not given up first.
    bounds.Silence = Poco::Timespan(5, 0);
    const std::string request = "scan:x";
    ScanEngine::ReplyRoom room(SIZE_MAX, 1);
    ScanEngine::ConnectGate gate(1);
    LoopedExchange exchange(listener.Path, bounds, request, room, 0, gate);
    const Clock::time_point start = Clock::now();
    // Nothing to watch: only a pause, after which the connect is asked again.
    ASSERT_FALSE(exchange.advance(start));
    EXPECT_EQ(exchange.events(), 0u);
    EXPECT_LE(exchange.deadline(), start + 1ms);
    // between runs after each step, so serve can be called more than once after the 50 ms have
    // passed.
    const Heard heard = drive(exchange,
                              [&]
                              {
                                  if (Clock::now() - start > 50ms)
                                      listener.serve("scan:x: OK");
                              });
    EXPECT_EQ(heard, (Heard{"scan:x: OK", ""}));
}

TEST_F(LoopedExchangeTest, AListenerThatStaysFullFailsTheConnectAsTheBlockingOneDoes)
{
    support::FullListener listener(Dir.file("full.sock"));
    ExchangeBounds bounds;
    bounds.Silence = Poco::Timespan(0, 200000);
    const Heard expected = blocking(listener.Path, bounds);
    // 11 is EAGAIN on Linux, which a connect to a full local socket gives. Checking it first keeps
    // two equal but unrelated failures from passing the comparison below.
    EXPECT_NE(expected.Failure.find("errno:11"), std::string::npos) << expected.Failure;
    EXPECT_EQ(looped(listener.Path, bounds), expected);
}
