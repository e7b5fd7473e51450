#ifndef SCANCLIENT_LIVEATTEMPTS_INCLUDED
#define SCANCLIENT_LIVEATTEMPTS_INCLUDED

#include "scanclient/AttemptSource.h"

#include <functional>
#include <string>

namespace ScanEngine
{

class Asking;

/// The attempts of a request made as they are asked for, on the walk's thread; after a wait,
/// the probe that got through is the first attempt of the next round.
class LiveAttempts : public AttemptSource
{
public:
    /// tellFirst, when given, is called before each line of the wait for the server.
    LiveAttempts(Asking& asking, std::string request, std::function<void()> tellFirst = {})
        : Asker(asking), Request(std::move(request)), TellFirst(std::move(tellFirst))
    {
    }

    AttemptEnd attempt(int made, const Hear& hear) override;
    Wait awaitServer(Outage& outage) override;

private:
    Asking& Asker;
    const std::string Request;
    const std::function<void()> TellFirst;
    Attempt Probe;
    bool Probed = false;
};

} // namespace ScanEngine

#endif
