#ifndef SCANCLIENT_EXCHANGE_INCLUDED
#define SCANCLIENT_EXCHANGE_INCLUDED

#include "Socket/Socket"
#include "scanclient/AttemptSource.h"

#include <Poco/Timespan.h>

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

    /// Creates the socket; throws what the socket library throws when the system refuses.
    Exchange(const std::string& address, const Poco::Timespan& timeout)
        : Address(address), Timeout(static_cast<unsigned long>(timeout.totalMicroseconds())),
          Socket(ORVEX::Socket::familyOf(address), SOCK_STREAM)
    {
    }

    /// Sends the request and hands every chunk to hear until the server closes; hear throwing
    /// fails the exchange like a socket error.
    AttemptEnd run(std::string request, const Hear& hear);

    /// "sendRequest : " and what the exception being handled says of itself.
    static std::string failureText();
    /// The display text of the exception being handled, or unknown for one of no known family.
    static std::string describeCurrent(const std::string& unknown);

private:
    const std::string& Address;
    unsigned long Timeout;
    ORVEX::ClientSocket Socket;
};

} // namespace ScanEngine

#endif
