#ifndef SUPPORT_CONNECTION_INCLUDED
#define SUPPORT_CONNECTION_INCLUDED

#include "Socket/Socket.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>

namespace support
{

/// One accepted connection of the stand-in. Every wait polls in short steps and gives up
/// once stop is set, so a stopping server never hangs on a client.
class Connection : public ORVEX::Socket
{
public:
    Connection(int sd, sockaddr& peer);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() override;

    /// Called once, on the closing thread, just before the descriptor is shut down or closed
    /// (finish, abort, close or destruction): the peer cannot have seen the end yet. It must not
    /// throw.
    void setCloseHook(std::function<void()> hook);

    /// Waits for the first bytes, then returns everything available at once without
    /// waiting further, and leaves it unread (see consume). nullopt when the peer closed
    /// without sending, on an error, or on stop.
    std::optional<std::string> peekRequest(const std::atomic<bool>& stop);
    /// Reads and discards count bytes that peekRequest returned.
    void consume(std::size_t count);
    /// Writes all of data; false when the peer has gone or on stop.
    bool write(const std::string& data, const std::atomic<bool>& stop);
    /// Discards input until the peer closes (or on stop).
    void waitForPeerClose(const std::atomic<bool>& stop);
    /// Discards input already received, then closes normally: the peer sees the end of data.
    void finish();
    /// Closes with SO_LINGER 0 and any input unread: the peer gets ECONNRESET.
    void abort();
    void close() override;

private:
    enum class Wait
    {
        Ready,
        Stopped,
        Failed
    };
    Wait waitFor(short events, const std::atomic<bool>& stop) const;
    void discardAvailable();
    void runCloseHook();

    std::function<void()> CloseHook;
};

} // namespace support

#endif
