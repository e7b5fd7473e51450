#include "scanclient/LiveAttempts.h"

#include "scanclient/Asking.h"

namespace ScanEngine
{

AttemptEnd LiveAttempts::attempt(int made, const Hear& hear)
{
    if (Probed)
    {
        Probed = false;
        return Engine.replay(Probe, hear);
    }
    if (made > 1)
        Engine.pause();
    return Engine.now(Request, hear);
}

AttemptSource::Wait LiveAttempts::awaitServer(Outage& outage)
{
    const Wait wait = Engine.awaitServer(Request, outage, Probe, TellFirst);
    Probed = wait == Wait::Back;
    return wait;
}

} // namespace ScanEngine
