#ifndef SCANCLIENT_EXCHANGEBOUNDS_INCLUDED
#define SCANCLIENT_EXCHANGEBOUNDS_INCLUDED

#include "Socket/ClientSocket.h"
#include "scanclient/ExchangeCut.h"

#include <Poco/Timespan.h>

#include <cstddef>
#include <string>

namespace ScanEngine
{

/// What one exchange may take of the client: the longest silence of the server (zero: no
/// bound), the whole exchange from connect to close (twice the silence, so that a server that
/// trickles bytes cannot hold a file for ever) and the bytes of a reply.
struct ExchangeBounds
{
    static constexpr std::size_t DEFAULT_MAX_REPLY = std::size_t{16} << 20;

    Poco::Timespan Silence;
    std::size_t MaxReply = DEFAULT_MAX_REPLY;
    /// Over a Unix-domain socket, the user beside root whose server is heard; -1 for any.
    long ServerUser = -1;

    /// Makes socket hear only the server that ServerUser allows.
    void restrict(ORVEX::ClientSocket& socket) const
    {
        if (ServerUser >= 0)
            socket.requirePeer(static_cast<uid_t>(ServerUser));
    }

    /// Zero when the silence has no bound.
    Poco::Timespan whole() const { return Poco::Timespan(2 * Silence.totalMicroseconds()); }
    /// Counts chunk into the bytes received so far and cuts it to what fits; throws
    /// ExchangeCut once the reply went past MaxReply, after hear had what fitted, so that
    /// the bytes heard do not depend on how the reply came in chunks.
    template <typename Hear> void take(std::string& chunk, std::size_t& received, Hear hear) const
    {
        const std::size_t room = MaxReply - received;
        const bool over = chunk.size() > room;
        if (over)
            chunk.resize(room);
        received += chunk.size();
        if (!chunk.empty())
            hear(chunk);
        if (!over)
            return;
        // The file's final reply: a server that sent too much would send it all again.
        const std::string text = "reply longer than " + std::to_string(MaxReply) + " bytes";
        throw ExchangeCut(text, "ERROR: " + text);
    }
    /// Throws ExchangeCut for an exchange that went past whole().
    [[noreturn]] void tooSlow() const
    {
        throw ExchangeCut("exchange not over within " +
                          std::to_string(whole().totalMilliseconds()) + " ms");
    }
};

} // namespace ScanEngine

#endif
