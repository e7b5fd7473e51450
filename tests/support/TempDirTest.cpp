/*
 * Checks both ends of a TempDir's life: the removal of folders closed to their owner, and the
 * naming and making of new ones. The first test does its work in a callback handed to
 * support::runUnprivileged and sees only a number come back: 2 skips the test, 0 passes it.
 */
#include "support/TempDir.h"

#include "qztools/Exception"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

TEST(TempDir, RemovesFoldersItsOwnerCannotReadOrEnter)
{
    // As root nothing is locked: the check runs as an unprivileged user.
    const int result = support::runUnprivileged(
        []
        {
            // Declared outside the inner block, whose end destroys dir: the check needs the path
            // after that.
            std::string path;
            {
                const support::TempDir dir;
                path = dir.path();
                dir.mkdir("locked");
                dir.mkdir("locked/inner");
                dir.write("locked/inner/file", "x");
                dir.mkdir("blind");
                dir.write("blind/file", "x");
                ::chmod(dir.file("locked/inner").c_str(), 0);
                ::chmod(dir.file("locked").c_str(), 0);
                ::chmod(dir.file("blind").c_str(), 0300);
            }
            std::error_code error;
            return !std::filesystem::exists(path, error) && !error;
        });
    if (result == 2)
        GTEST_SKIP() << "cannot drop to uid 65534";
    EXPECT_EQ(result, 0);
}

TEST(TempDir, MakesAFolderOnceAndNamesItAfterThePrefix)
{
    const support::TempDir dir("lum-prefix");
    // rfind() from position 0 can match only at the start, so 0 means the name begins with the
    // prefix.
    EXPECT_EQ(std::filesystem::path(dir.path()).filename().string().rfind("lum-prefix-", 0), 0u);
    const std::string sub = dir.mkdir("sub");
    EXPECT_EQ(sub, dir.path() + "/sub");
    EXPECT_EQ(dir.mkdir("sub"), sub);
    EXPECT_TRUE(std::filesystem::is_directory(sub));
    EXPECT_THROW(dir.mkdir("missing/sub"), std::runtime_error);
}
