#ifndef SCANCLIENT_ATTEMPTSOURCE_INCLUDED
#define SCANCLIENT_ATTEMPTSOURCE_INCLUDED

#include "scanclient/Attempt.h"

#include <functional>
#include <string>

namespace ScanEngine
{

class Outage;

/// Takes each chunk of a reply, in arrival order; what it leaves in the chunk is kept.
using Hear = std::function<void(std::string&)>;

/// Where the attempts of one request come from: made now, or already made on an exchange
/// thread. Either way they are heard on the walk's thread, through the same rule.
class AttemptSource
{
public:
    enum class Wait
    {
        /// The server answers again: a new round of attempts follows.
        Back,
        /// It stayed away past the wait, or can never be reached.
        GaveUp,
        /// The task was cancelled meanwhile.
        Cancelled
    };

    virtual ~AttemptSource() = default;

    /// The made-th attempt of the round under way (the pause before it included), its chunks
    /// handed to hear; a chunk that hear throws on fails the attempt.
    virtual AttemptEnd attempt(int made, const Hear& hear) = 0;
    /// After a round whose last attempt found the server away: waits until it is back.
    virtual Wait awaitServer(Outage& outage) = 0;
};

} // namespace ScanEngine

#endif
