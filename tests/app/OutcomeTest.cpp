// What a command came to, from what it met, in any order.

#include "app/Outcome.h"

#include <gtest/gtest.h>

#include <string>

// Feeds strings of events, 'i' for an infection and 'f' for a failure, to an Outcome and checks
// its status: one infection wins over failures met before or after it, and no event at all leaves
// CLEAN.
TEST(Outcome, AnInfectionOutranksAFailure)
{
    const struct
    {
        std::string name;
        std::string events;
        Outcome::Status status;
    } cases[] = {
        {"nothing", "", Outcome::CLEAN},
        {"an infection", "i", Outcome::INFECTED},
        {"a failure", "f", Outcome::FAILED},
        {"a failure, then an infection", "fi", Outcome::INFECTED},
        {"an infection, then a failure", "if", Outcome::INFECTED},
        {"failures, then an infection", "ffi", Outcome::INFECTED},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Made anew for each case, since events add up.
        Outcome outcome;
        for (const char event : c.events)
        {
            if (event == 'i')
                outcome.infected();
            else
                outcome.failed();
        }
        EXPECT_EQ(outcome.status(), c.status);
    }
}
