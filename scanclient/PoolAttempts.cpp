#include "scanclient/PoolAttempts.h"

#include "scanclient/Asking.h"
#include "scanclient/ExchangePool.h"

#include <optional>

namespace ScanEngine
{

PoolAttempts::PoolAttempts(Asking& asking, ExchangePool& pool, FileJob& job)
    : Asker(asking), Pool(pool), Job(job), Live(asking, job.Request, [this] { tellUntold(); })
{
}

AttemptEnd PoolAttempts::attempt(int made, const Hear& hear)
{
    if (OnPool)
    {
        std::optional<Attempt> taken = Pool.take(Job, Next);
        if (taken)
        {
            ++Next;
            if (!taken->End.Held)
                return Asker.replay(*taken, hear);
            HeldBy = taken->Outage;
            return taken->End;
        }
        // A hook changed the outcome: the attempts it calls for are made now.
        OnPool = false;
    }
    return Live.attempt(made, hear);
}

void PoolAttempts::tellUntold()
{
    // The other files' attempts that found the server away come before the lines of the
    // wait, as one at a time has them.
    for (const std::string& failure : Pool.untoldFailures())
        Asker.tell(failure);
}

AttemptSource::Wait PoolAttempts::awaitServer(Outage& outage)
{
    if (!OnPool)
        return Live.awaitServer(outage);
    if (HeldBy == 0)
    {
        // The round's last attempt found the server away: the hold follows it.
        std::optional<Attempt> hold = Pool.take(Job, Next);
        if (hold && hold->End.Held)
        {
            ++Next;
            HeldBy = hold->Outage;
        }
    }
    // Cleared before the wait, so that a later hold is heard afresh.
    const unsigned long heldBy = HeldBy;
    HeldBy = 0;
    // Already ended: no probe here, and OnPool stays true, so the next attempt is again the
    // pool's.
    if (heldBy != 0 && Pool.over(heldBy))
        return Wait::Back;
    const Wait wait = Live.awaitServer(outage);
    if (wait == Wait::Back)
    {
        Pool.resume(Job);
        OnPool = false;
    }
    return wait;
}

} // namespace ScanEngine
