/*
 * Checks how a round decides whether a scan attempt is made again. The call again takes the
 * attempt's end, the reply and whether the failure is permanent; it returns the verdict and also
 * writes it into the end as Judged and Again. The round counts attempts and allows three until
 * restart, while a verdict already in an end can outlive that count.
 */
#include "scanclient/Round.h"

#include <gtest/gtest.h>

#include <string>

using ScanEngine::AttemptEnd;
using ScanEngine::Round;

namespace
{

// The defaults describe an attempt that was not held and has no final reply, which leaves the
// decision to the reply text.
AttemptEnd ended(bool held = false, std::string finalReply = "")
{
    AttemptEnd end;
    end.Held = held;
    end.FinalReply = std::move(finalReply);
    return end;
}

} // namespace

TEST(Round, GoesAgainWhileTheReplyIsAnErrorOrEmptyUpToThreeAttempts)
{
    const struct
    {
        const char* name;
        AttemptEnd end;
        std::string reply;
        bool permanent;
        bool again;
    } cases[] = {
        {"clean", ended(), "OK", false, false},
        {"infected", ended(), "x: Virus", false, false},
        {"an error", ended(), "ERROR: busy", false, true},
        {"nothing", ended(), "", false, true},
        {"an address that can never work", ended(), "ERROR", true, false},
        {"a hold, which the wait decides", ended(true), "ERROR", false, false},
        {"a reply cut at its bound", ended(false, "ERROR: reply longer"), "ERROR", false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Round round;
        // Copied because again writes its verdict into the end, and the cases are const.
        AttemptEnd end = c.end;
        EXPECT_EQ(round.again(end, c.reply, c.permanent), c.again);
        EXPECT_TRUE(end.Judged);
        EXPECT_EQ(end.Again, c.again);
    }
    Round round;
    // The first and second errors allow another attempt, the third does not.
    for (int made = 1; made <= 3; ++made)
    {
        // A new end each time: a judged one would carry its earlier verdict along and hide the
        // count.
        AttemptEnd end;
        EXPECT_EQ(round.again(end, "ERROR", false), made < 3) << made;
    }
    // The count starts over, so the next error may be tried again.
    round.restart();
    AttemptEnd end;
    EXPECT_TRUE(round.again(end, "ERROR", false));
}

TEST(Round, AVerdictMadeAheadStandsUnlessWhatWasHeardIsOfAnotherClass)
{
    Round ahead;
    AttemptEnd end;
    ASSERT_TRUE(ahead.again(end, "ERROR: busy", false));
    // Heard as it was made, even by a round that counted otherwise: the verdict stands.
    Round heard;
    // By its own count this round would refuse at the third error, yet the end already says to go
    // again and the reply is still an error.
    heard.again(end, "ERROR: other text", false);
    heard.again(end, "ERROR: other text", false);
    EXPECT_TRUE(heard.again(end, "ERROR: other text", false));
    // A hook made it clean: judged again.
    EXPECT_FALSE(Round().again(end, "OK", false));
    // The new verdict replaces the old one in the end itself.
    EXPECT_FALSE(end.Again);
}
