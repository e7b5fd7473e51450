#ifndef SCANCLIENT_RETRY_INCLUDED
#define SCANCLIENT_RETRY_INCLUDED

#include "scanclient/Reply.h"

#include <string>
#include <string_view>

/// When a file's request is sent again: up to three attempts, 500 ms apart, while the reply
/// is an error or empty.
namespace Retry
{

constexpr int ATTEMPTS = 3;
constexpr long PAUSE_MS = 500;

/// After the made-th attempt brought reply (of which its first five bytes are enough).
inline bool askAgain(int made, std::string_view reply)
{
    return made < ATTEMPTS && !Reply::isFinal(reply);
}

/// A file the server never answered is failed, not clean and not infected.
inline std::string finalReply(std::string reply)
{
    return reply.empty() ? std::string("ERROR: empty reply") : reply;
}

/// The attempts of one request; attempt(n) makes the n-th, its pause included. Once stop()
/// holds no further attempt is made.
template <typename Attempt, typename Stop> std::string withRetries(Attempt attempt, Stop stop)
{
    std::string reply;
    int made = 0;
    do
        reply = attempt(++made);
    while (!stop() && askAgain(made, reply));
    return finalReply(std::move(reply));
}

template <typename Attempt> std::string withRetries(Attempt attempt)
{
    return withRetries(attempt, [] { return false; });
}

} // namespace Retry

#endif
