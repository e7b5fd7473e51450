#ifndef SCANCLIENT_POLLEDEXCHANGE_INCLUDED
#define SCANCLIENT_POLLEDEXCHANGE_INCLUDED

#include "Socket/Socket"
#include "scanclient/Attempt.h"
#include "scanclient/ExchangeBounds.h"

#include <Poco/Timestamp.h>

#include <atomic>
#include <cstddef>
#include <string>

namespace ScanEngine
{

/// One request on a fresh non-blocking connection, for a file in flight: every wait is a poll
/// that also watches a stop descriptor, so that an exchange can be ended at once, and the
/// silence bound is the poll's own time-out, shortened to what is left of the whole bound.
/// Fails with the texts of the blocking exchange.
class PolledExchange
{
public:
    enum class Outcome
    {
        Answered,
        Failed,
        Stopped
    };

    /// Creates the socket; throws what the socket library throws when the system refuses.
    PolledExchange(const std::string& address, const ExchangeBounds& bounds, int stop);

    /// The chunks of the reply, or the failure to log, in attempt; every chunk's bytes are
    /// added to arriving as it comes.
    Outcome run(const std::string& request, Attempt& attempt, std::atomic<std::size_t>& arriving);

private:
    struct Stopped
    {
    };

    void connect();
    void send(const std::string& request);
    void receive(std::vector<std::string>& chunks, std::atomic<std::size_t>& arriving);
    /// Waits until the socket has one of events (no socket: only the time passes), the
    /// milliseconds pass (false) or the stop descriptor turns readable (throws Stopped).
    bool waitFor(short events, int milliseconds);
    /// As above for the silence bound; past the whole bound, throws ExchangeCut.
    bool waitFor(short events);

    const std::string& Address;
    const ExchangeBounds& Bounds;
    const int SilenceMs;
    const Poco::Timespan::TimeDiff WholeUs;
    const Poco::Timestamp Start;
    const int Stop;
    ORVEX::ClientSocket Socket;
};

} // namespace ScanEngine

#endif
