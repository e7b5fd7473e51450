#ifndef SCANCLIENT_EXCHANGE_INCLUDED
#define SCANCLIENT_EXCHANGE_INCLUDED

#include "Socket/Socket"
#include "scanclient/AttemptSource.h"
#include "scanclient/ExchangeBounds.h"

#include <Poco/Timespan.h>
#include <Poco/Timestamp.h>

#include <string>
#include <sys/socket.h>

namespace ScanEngine
{

/// One request on a fresh blocking connection to the scan server, the socket calls alone: it
/// neither logs nor calls a hook but the one it is given.
class Exchange
{
public:
    /// What a failed exchange gives instead of a reply.
    static constexpr const char* FAILED_REPLY = "ERROR";

    /// Creates the socket; throws what the socket library throws when the system refuses. A
    /// host's addresses come from lookup when given.
    Exchange(const std::string& address, const ExchangeBounds& bounds,
             ORVEX::HostLookup* lookup = nullptr)
        : Address(address), Bounds(bounds), Socket(ORVEX::Socket::familyOf(address), SOCK_STREAM)
    {
        Bounds.restrict(Socket);
        Socket.useLookup(lookup);
    }

    /// Sends the request and hands every chunk to hear until the server closes, within the
    /// bounds; hear throwing fails the exchange like a socket error.
    AttemptEnd run(std::string request, const Hear& hear);

    /// "sendRequest : " and what the exception being handled says of itself.
    static std::string failureText();
    /// How the exception being handled ended an attempt: its text, and the final reply of a
    /// cut.
    static void fail(AttemptEnd& end);
    /// Notes in end how the socket's connect went: its errno and the resolver's code.
    static void noteConnect(AttemptEnd& end, const ORVEX::ClientSocket& socket);
    /// The display text of the exception being handled (what() of a std::exception), or
    /// unknown for one of no known type.
    static std::string describeCurrent(const std::string& unknown);

private:
    /// Reads the next chunk; past the whole bound, or when the silence reaches it with nothing
    /// come, throws.
    unsigned int readWithin(std::string& chunk);
    unsigned int readBounded(std::string& chunk);

    const std::string& Address;
    const ExchangeBounds& Bounds;
    ORVEX::ClientSocket Socket;
    Poco::Timestamp Start;
};

} // namespace ScanEngine

#endif
