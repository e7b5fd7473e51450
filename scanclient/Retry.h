#ifndef SCANCLIENT_RETRY_INCLUDED
#define SCANCLIENT_RETRY_INCLUDED

#include "scanclient/Outage.h"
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

/// After the made-th attempt of a round brought reply (its first five bytes are enough) and
/// connectError (0 once connected).
inline bool again(int made, std::string_view reply, int connectError)
{
    return made < ATTEMPTS && !Reply::isFinal(reply) && !Outage::isPermanent(connectError);
}

/// A file the server never answered is failed, not clean and not infected.
inline std::string finalReply(std::string reply)
{
    return reply.empty() ? std::string("ERROR: empty reply") : reply;
}

} // namespace Retry

} // namespace ScanEngine

#endif
