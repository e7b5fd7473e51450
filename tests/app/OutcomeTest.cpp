// What a command came to, from what it met, in any order.

#include "app/Outcome.h"

#include <Poco/Message.h>

#include <gtest/gtest.h>

#include <string>

TEST(Outcome, AnInfectionOutranksAFailureAndOnlyErrorLinesAreFailures)
{
    using P = Poco::Message::Priority;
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
        {"lines below error priority", "wnIdt", Outcome::CLEAN},
        {"an error line", "we", Outcome::FAILED},
        {"a critical line", "c", Outcome::FAILED},
        {"a fatal line", "F", Outcome::FAILED},
        {"an error line, then an infection", "ei", Outcome::INFECTED},
    };
    const struct
    {
        char event;
        P priority;
    } lines[] = {
        {'F', P::PRIO_FATAL},   {'c', P::PRIO_CRITICAL}, {'e', P::PRIO_ERROR},
        {'w', P::PRIO_WARNING}, {'n', P::PRIO_NOTICE},   {'I', P::PRIO_INFORMATION},
        {'d', P::PRIO_DEBUG},   {'t', P::PRIO_TRACE},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Outcome outcome;
        for (const char event : c.events)
        {
            if (event == 'i')
                outcome.infected();
            else if (event == 'f')
                outcome.failed();
            for (const auto& line : lines)
                if (line.event == event)
                    outcome.logged(Poco::Message("MainLogger", "text", line.priority));
        }
        EXPECT_EQ(outcome.status(), c.status);
    }
}
