/*
 * Keeps two flags that are only ever set, so the order of events does not matter.
 */
#include "app/Outcome.h"

void Outcome::infected()
{
    Infected = true;
}

void Outcome::failed()
{
    Failed = true;
}

Outcome::Status Outcome::status() const
{
    if (Infected)
        return INFECTED;
    return Failed ? FAILED : CLEAN;
}
