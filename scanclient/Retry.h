#ifndef SCANCLIENT_RETRY_INCLUDED
#define SCANCLIENT_RETRY_INCLUDED

#include <string_view>

/// When a file's request is sent again: up to three attempts, 500 ms apart, while the reply
/// is an error or empty.
namespace Retry
{

constexpr int ATTEMPTS = 3;
constexpr long PAUSE_MS = 500;

inline bool isError(std::string_view reply)
{
    return reply.substr(0, 5) == "ERROR";
}

/// An empty reply is no answer at all: it is asked again like after an error.
inline bool isFinal(std::string_view reply)
{
    return !reply.empty() && !isError(reply);
}

} // namespace Retry

#endif
