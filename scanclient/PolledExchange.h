#ifndef SCANCLIENT_POLLEDEXCHANGE_INCLUDED
#define SCANCLIENT_POLLEDEXCHANGE_INCLUDED

#include "Socket/Socket"
#include "scanclient/Attempt.h"

#include <Poco/Timespan.h>

#include <atomic>
#include <cstddef>
#include <string>

namespace ScanEngine
{

/// One request on a fresh non-blocking connection, for a file in flight: every wait is a poll
/// that also watches a stop descriptor, so that an exchange can be ended at once, and the
/// silence bound is the poll's own time-out. Fails with the texts of the blocking exchange.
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
    PolledExchange(const std::string& address, const Poco::Timespan& timeout, int stop);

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
    bool waitFor(short events) { return waitFor(events, SilenceMs); }

    const std::string& Address;
    const int SilenceMs;
    const int Stop;
    ORVEX::ClientSocket Socket;
};

} // namespace ScanEngine

#endif
