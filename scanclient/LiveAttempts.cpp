/*
 * Makes each attempt through Asker, pausing before every one after the first, unless a probe is
 * waiting to be replayed.
 */
#include "scanclient/LiveAttempts.h"

#include "scanclient/Asking.h"

namespace ScanEngine
{

AttemptEnd LiveAttempts::attempt(int made, const Hear& hear)
{
    if (Probed)
    {
        // Cleared first, so one probe is never replayed twice.
        Probed = false;
        return Asker.replay(Probe, hear);
    }
    if (made > 1)
        Asker.waitBetweenAttempts();
    return Asker.now(Request, hear);
}

AttemptSource::Wait LiveAttempts::awaitServer(Outage& outage)
{
    const Wait wait = Asker.awaitServer(Request, outage, Probe, TellFirst);
    Probed = wait == Wait::Back;
    return wait;
}

} // namespace ScanEngine
