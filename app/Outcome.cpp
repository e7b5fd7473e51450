/*
 * Keeps two flags that are set but never cleared, and works out the status from them when asked.
 */
#include "app/Outcome.h"

#include <Poco/Message.h>

void Outcome::infected()
{
    Infected = true;
}

void Outcome::failed()
{
    Failed = true;
}

void Outcome::logged(const Poco::Message& message)
{
    // Poco gives graver priorities lower numbers, so critical and fatal lines count too.
    if (message.getPriority() <= Poco::Message::PRIO_ERROR)
        failed();
}

Outcome::Status Outcome::status() const
{
    if (Infected)
        return INFECTED;
    return Failed ? FAILED : CLEAN;
}
