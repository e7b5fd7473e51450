#ifndef SCANCLIENT_RETRY_INCLUDED
#define SCANCLIENT_RETRY_INCLUDED

#include "scanclient/Attempt.h"
#include "scanclient/Reply.h"

#include <chrono>
#include <string>
#include <string_view>

namespace ScanEngine
{

/// When a request is sent again: up to three attempts, 500 ms apart, while the reply is an
/// error or empty and the address is one that can work.
namespace Retry
{

constexpr int ATTEMPTS = 3;
constexpr std::chrono::milliseconds PAUSE{500};

/// After the made-th attempt of a round ended so and brought reply (its first five bytes are
/// enough); never once the address is known to never work, for a hold (the outage's wait
/// decides) or for an exchange whose failure is the file's final reply.
inline bool again(int made, const AttemptEnd& end, std::string_view reply, bool permanent)
{
    return !end.Held && end.FinalReply.empty() && made < ATTEMPTS && !Reply::isFinal(reply) &&
           !permanent;
}

/// A file the server never answered is failed, not clean and not infected.
inline std::string finalReply(std::string reply)
{
    return reply.empty() ? std::string("ERROR: empty reply") : reply;
}

} // namespace Retry

} // namespace ScanEngine

#endif
