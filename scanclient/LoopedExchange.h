#ifndef SCANCLIENT_LOOPEDEXCHANGE_INCLUDED
#define SCANCLIENT_LOOPEDEXCHANGE_INCLUDED

#include "Socket/Socket"
#include "scanclient/Attempt.h"
#include "scanclient/ConnectGate.h"
#include "scanclient/ExchangeBounds.h"
#include "scanclient/ReplyRoom.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ScanEngine
{

/// One request on a fresh non-blocking connection, for a file in flight, driven by an event
/// loop: it never waits itself, but says which event of its socket it waits for, and until
/// when. Its steps and bounds are those of a blocking exchange, and it fails with its texts.
class LoopedExchange
{
public:
    using Clock = std::chrono::steady_clock;

    /// Creates the socket; throws what the socket library throws when the system refuses. The
    /// reply's bytes are counted in room, and read only while it admits the file; the connects
    /// go through gate.
    LoopedExchange(const std::string& address, const ExchangeBounds& bounds,
                   const std::string& request, ReplyRoom& room, std::size_t share,
                   ConnectGate& gate, const FileJob* file = nullptr);
    LoopedExchange(const LoopedExchange&) = delete;
    LoopedExchange& operator=(const LoopedExchange&) = delete;
    ~LoopedExchange();

    /// Goes as far as the socket lets it without waiting; true once the attempt is over.
    bool advance(Clock::time_point now);
    /// The wait's deadline has come; true once the attempt is over.
    bool expire(Clock::time_point now);

    /// The descriptor to watch (it may change as a host's next address is tried), and for
    /// what: EPOLLIN, EPOLLOUT, or 0 while only the time is waited for.
    int descriptor() const { return Socket.descriptor(); }
    std::uint32_t events() const;
    /// How many connects were started, one per address tried: a new one has a new
    /// descriptor, even where its number is the old one's.
    unsigned int connects() const { return Connects; }
    /// When the wait under way ends; Clock::time_point::max() for no bound.
    Clock::time_point deadline() const { return Deadline; }
    /// It waits for what no socket tells: room to read, or the end of another exchange to ask
    /// a full listener again. Advance it when that may have come.
    bool waitsForOthers() const
    {
        return Now == Step::Roomless || (Now == Step::Busy && Gate.ends() != EndsSeen);
    }

    /// The chunks of the reply, or the failure to log.
    Attempt& attempt() { return Made; }

private:
    using Connecting = ORVEX::ClientSocket::Connecting;

    enum class Step
    {
        Fresh,
        /// A Unix listener's backlog is full: asked again after a pause.
        Busy,
        Connecting,
        Sending,
        Receiving,
        /// The bytes held are at their bound: no read, no deadline, until room is made.
        Roomless,
        Over
    };

    bool run(Clock::time_point now, bool expired);
    /// Moves to step, the gate told of every exchange that begins or stops waiting for a full
    /// listener.
    void become(Step step);
    /// Whether a full listener is asked again now (its pause over or another exchange ended,
    /// within the scan's connects of the second); throws for a server away.
    bool retry(Clock::time_point now, bool expired);
    /// Waits, busy, for the next second's connects.
    void waitForTurn();
    void connect(Clock::time_point now, bool expired);
    void send(Clock::time_point now, bool expired);
    void receive(Clock::time_point now, bool expired);
    /// Reads on if room was made meanwhile; the bounds start again where they were left.
    void resume(Clock::time_point now);
    /// Starts a wait for the socket under the silence bound, shortened to what is left of
    /// the whole bound.
    void waitFor(Step step, Clock::time_point now);
    /// A wait that ended at its deadline: past the whole bound, throws ExchangeCut.
    void checkWhole() const;
    void failed();

    const std::string& Address;
    const ExchangeBounds& Bounds;
    const std::string& Request;
    ReplyRoom& Room;
    const std::size_t Share;
    ConnectGate& Gate;
    const FileJob* const File;
    const Clock::duration Silence;
    const Clock::duration Whole;
    /// Moved on by every wait for room, which the whole bound does not count.
    Clock::time_point Start;
    Clock::time_point RoomlessSince;
    ORVEX::ClientSocket Socket;
    Step Now = Step::Fresh;
    Clock::time_point Deadline = Clock::time_point::max();
    bool WholeDeadline = false;
    std::chrono::milliseconds BusyPause{1};
    /// The gate's count of ended exchanges when the listener was last found full.
    unsigned long EndsSeen = 0;
    unsigned int Connects = 0;
    std::size_t Sent = 0;
    std::size_t Received = 0;
    std::string Chunk;
    Attempt Made;
};

} // namespace ScanEngine

#endif
