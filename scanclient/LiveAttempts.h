#ifndef SCANCLIENT_LIVEATTEMPTS_INCLUDED
#define SCANCLIENT_LIVEATTEMPTS_INCLUDED

#include "scanclient/AttemptSource.h"

#include <string>

namespace ScanEngine
{

class Asking;

/// The attempts of a request made as they are asked for, on the walk's thread; after a wait,
/// the probe that got through is the first attempt of the next round.
class LiveAttempts : public AttemptSource
{
public:
    LiveAttempts(Asking& asking, std::string request) : Engine(asking), Request(std::move(request))
    {
    }

    AttemptEnd attempt(int made, const Hear& hear) override;
    Wait awaitServer(Outage& outage) override;

private:
    Asking& Engine;
    const std::string Request;
    Attempt Probe;
    bool Probed = false;
};

} // namespace ScanEngine

#endif
