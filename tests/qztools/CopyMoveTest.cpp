/*
 * Checks copying and moving through QZTools::File on real files in a temporary directory. Each
 * test builds its own source files, performs one operation or a table of them, and then reads back
 * both contents and existence. The two operations are held to different rules on failure: a copy
 * throws an exception that names the file, while a move or rename throws nothing and leaves the
 * source where it was.
 */
#include "qztools/File"
#include "support/CwdGuard.h"
#include "support/FileText.h"
#include "support/TempDir.h"
#include "support/TestContent.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

using support::readFile;
using support::TempDir;
using support::writeFile;

namespace
{

constexpr std::size_t chunk = 102400;

// googletest builds a new fixture for each test, so names such as "source" and "target" can be
// reused without one test seeing another's files. The move tests use the same class through an
// alias, which gives them a suite name of their own.
class FileCopy : public ::testing::Test
{
protected:
    std::string at(const std::string& name) const { return tmp.file(name); }

    TempDir tmp;
};

using FileMove = FileCopy;

} // namespace

TEST_F(FileCopy, CopiesEveryByteWhateverTheSize)
{
    // The sizes are 204817, 0, 204800, 102399 and 102401 bytes, on and around multiples of the
    // chunk. All go to the same destination, so the empty copy also has to wipe the 204817 bytes
    // left by the pass before it.
    for (const std::size_t size : {2 * chunk + 17, std::size_t{0}, 2 * chunk, chunk - 1, chunk + 1})
    {
        SCOPED_TRACE(size);
        const std::string content = support::pattern(size);
        writeFile(at("source"), content);
        QZTools::File(at("source")).copy(at("copy"));
        const std::string copied = readFile(at("copy"));
        EXPECT_EQ(copied.size(), size);
        // Compared as a bool so that a mismatch does not print the whole content.
        EXPECT_TRUE(copied == content);
    }
}

TEST_F(FileCopy, ReplacesALongerDestinationEntirely)
{
    writeFile(at("source"), "short");
    // The old destination holds 307200 bytes; any that survived the copy would follow "short" in
    // the comparison.
    writeFile(at("copy"), support::pattern(3 * chunk));
    QZTools::File(at("source")).copy(at("copy"));
    EXPECT_EQ(readFile(at("copy")), "short");
}

TEST_F(FileCopy, OntoItselfFailsAndKeepsContent)
{
    const std::string content = support::pattern(chunk + 5);
    writeFile(at("source"), content);
    // The directory has to exist for the alias "dir/../source" to resolve.
    ASSERT_EQ(::mkdir(at("dir").c_str(), 0755), 0);
    ASSERT_EQ(::link(at("source").c_str(), at("hardlink").c_str()), 0);
    ASSERT_EQ(::symlink("source", at("symlink").c_str()), 0);
    // Comparing path strings would catch only the first alias; the hard link is a separate name
    // for the same inode.
    for (const std::string& alias :
         {at("source"), at("dir/../source"), at("hardlink"), at("symlink")})
    {
        SCOPED_TRACE(alias);
        EXPECT_THROW(QZTools::File(at("source")).copy(alias), FileOpenError);
        // Checked after every alias, because opening the destination for truncation before
        // noticing the clash would already have emptied the source.
        EXPECT_TRUE(readFile(at("source")) == content);
    }
}

TEST_F(FileCopy, AFailureNamesItsFileAndItsKind)
{
    struct stat device
    {
    };
    // Writes to this Linux device fail as if the disk were full. Where it is absent, only the two
    // rows that need it are skipped.
    const bool full = ::stat("/dev/full", &device) == 0 && S_ISCHR(device.st_mode);
    if (!full)
        std::cout << "[ SKIPPED  ] the full device: no /dev/full\n";
    writeFile(at("source"), "x");
    writeFile(at("small"), support::pattern(17));
    writeFile(at("large"), support::pattern(2 * chunk + 17));
    // A directory opens as a stream but fails on the first read.
    ASSERT_EQ(::mkdir(at("dir").c_str(), 0755), 0);
    // The missing source comes first, while nothing has yet created the destination "copy", so the
    // later check that it does not exist is meaningful.
    const struct
    {
        std::string name;
        std::string source;
        std::string destination;
        std::string failure;
        bool needsFull;
    } cases[] = {
        {"a missing source", at("missing"), at("copy"),
         "FileOpenError : cannot open file: " + at("missing"), false},
        {"a destination in a missing directory", at("source"), at("nodir/copy"),
         "FileOpenError : cannot open file: " + at("nodir/copy"), false},
        // Small: fails only when flushed; large: fails while writing.
        {"a full device, small", at("small"), "/dev/full",
         "FileWriteError : Error writing /dev/full", true},
        {"a full device, large", at("large"), "/dev/full",
         "FileWriteError : Error writing /dev/full", true},
        {"an unreadable source", at("dir"), at("copy"),
         "FileReadError : Error reading " + at("dir"), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.needsFull && !full)
            continue;
        try
        {
            QZTools::File(c.source).copy(c.destination);
            ADD_FAILURE() << "no error";
        }
        catch (const FileIOException& error)
        {
            EXPECT_EQ(error.displayText(), c.failure);
        }
        // A copy that could not read its source leaves no destination behind.
        if (c.source == at("missing"))
        {
            EXPECT_FALSE(QZTools::File(c.destination).exists());
        }
    }
}

TEST_F(FileMove, ToPlainPathRenamesReplacingAFile)
{
    // The pass without a target must come first, since each pass leaves one behind. The old text
    // is longer than "moved", so leftovers would show.
    for (const bool targetExists : {false, true})
    {
        SCOPED_TRACE(targetExists);
        writeFile(at("source"), "moved");
        if (targetExists)
            writeFile(at("target"), "old and longer");
        QZTools::File(at("source")).move(at("target"));
        EXPECT_FALSE(QZTools::File(at("source")).exists());
        EXPECT_EQ(readFile(at("target")), "moved");
    }
}

TEST_F(FileMove, IntoDirectoryKeepsItsName)
{
    writeFile(at("source"), "moved");
    ASSERT_EQ(::mkdir(at("dir").c_str(), 0755), 0);
    QZTools::File(at("source")).move(at("dir"));
    EXPECT_FALSE(QZTools::File(at("source")).exists());
    EXPECT_EQ(readFile(at("dir/source")), "moved");
}

TEST_F(FileMove, BareNameIntoDirectoryLandsInside)
{
    // A local, so it is destroyed before the fixture's directory.
    support::CwdGuard cwd;
    std::filesystem::current_path(tmp.path());
    writeFile("plain", "moved");
    ASSERT_EQ(::mkdir("dir", 0755), 0);
    QZTools::File("plain").move("dir");
    EXPECT_EQ(readFile(at("dir/plain")), "moved");
    EXPECT_FALSE(QZTools::File(at("plain")).exists());
}

TEST_F(FileMove, OntoLinkToDirectoryReplacesTheLink)
{
    writeFile(at("source"), "moved");
    ASSERT_EQ(::mkdir(at("dir").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("dir", at("link").c_str()), 0);
    QZTools::File(at("source")).move(at("link"));
    const QZTools::File link(at("link"));
    // The name must now be the file itself. Had the move followed the link, the file would be in
    // "dir" under its old name, which the last check rules out.
    EXPECT_TRUE(link.isFile());
    EXPECT_EQ(readFile(at("link")), "moved");
    EXPECT_FALSE(QZTools::File(at("dir/source")).exists());
}

TEST_F(FileMove, FailureLeavesTheSourceAndThrowsNothing)
{
    writeFile(at("source"), "kept");
    // The parent directory is missing, a case in which copy throws FileOpenError.
    EXPECT_NO_THROW(QZTools::File(at("source")).move(at("nodir/target")));
    EXPECT_NO_THROW(QZTools::File(at("source")).rename(at("nodir/target")));
    EXPECT_EQ(readFile(at("source")), "kept");
    EXPECT_NO_THROW(QZTools::File(at("missing")).move(at("target")));
    EXPECT_FALSE(QZTools::File(at("target")).exists());
}
