#include "support/Xmllint.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

// The report checks rely on it: a verdict that never objected would pass any report.
TEST(Xmllint, TellsAWellFormedDocumentFromABrokenOne)
{
    const support::TempDir dir;
    EXPECT_EQ(support::xmllint(dir.path(), "<?xml version=\"1.0\"?>\n<a><b>x</b></a>\n"), "");
    EXPECT_NE(support::xmllint(dir.path(), "<a><b>x</a>\n").find("(status 1)"), std::string::npos);
}
