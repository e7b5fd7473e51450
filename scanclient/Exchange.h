#ifndef SCANCLIENT_EXCHANGE_INCLUDED
#define SCANCLIENT_EXCHANGE_INCLUDED

#include "Socket/Socket"

#include <Poco/Timespan.h>

#include <string>
#include <sys/socket.h>

/// One request on a fresh blocking connection to the scan server, the socket calls alone: it
/// neither logs nor calls a hook.
class Exchange
{
public:
    /// Creates the socket; throws what the socket library throws when the system refuses.
    Exchange(const std::string& address, const Poco::Timespan& timeout)
        : Address(address), Timeout(static_cast<unsigned long>(timeout.totalMicroseconds())),
          Socket(ORVEX::Socket::familyOf(address), SOCK_STREAM)
    {
    }

    /// Sends the request and hands every chunk to onChunk until the server closes. False when
    /// the exchange failed (onChunk throwing included), with the text to log in failure.
    template <typename OnChunk>
    bool run(std::string request, OnChunk&& onChunk, std::string& failure)
    {
        try
        {
            // A server that accepts and then falls silent must not hold the client forever.
            Socket.setTimeout(Timeout);
            Socket.connect(Address);
            Socket.send(std::move(request), 0);
            std::string chunk;
            while (Socket.read(chunk) > 0)
                onChunk(chunk);
            return true;
        }
        catch (...)
        {
            failure = failureText();
            return false;
        }
    }

    /// The errno when the connection itself failed; 0 once connected.
    int connectError() const { return Socket.connectError(); }

    /// "sendRequest : " and what the exception being handled says of itself.
    static std::string failureText();
    /// The display text of the exception being handled, or unknown for one of no known family.
    static std::string describeCurrent(const std::string& unknown);

private:
    const std::string& Address;
    unsigned long Timeout;
    ORVEX::ClientSocket Socket;
};

#endif
