/*
 * Pins the display text: class name, " : ", then the message.
 */
#include "qztools/File"

#include <gtest/gtest.h>

TEST(Exception, DisplayText)
{
    EXPECT_EQ(FileOpenError("cannot open file: /x").displayText(),
              "FileOpenError : cannot open file: /x");
}
