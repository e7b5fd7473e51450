#include "qztools/File"
#include "support/CwdGuard.h"
#include "support/FileText.h"
#include "support/TempDir.h"
#include "support/TestContent.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using support::readFile;
using support::TempDir;
using support::writeFile;

namespace
{

constexpr std::size_t chunk = 102400;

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
    for (const std::size_t size : {2 * chunk + 17, std::size_t{0}, 2 * chunk, chunk - 1, chunk + 1})
    {
        SCOPED_TRACE(size);
        const std::string content = support::pattern(size);
        writeFile(at("source"), content);
        QZTools::File(at("source")).copy(at("copy"));
        const std::string copied = readFile(at("copy"));
        EXPECT_EQ(copied.size(), size);
        EXPECT_TRUE(copied == content);
    }
}

TEST_F(FileCopy, ReplacesALongerDestinationEntirely)
{
    writeFile(at("source"), "short");
    writeFile(at("copy"), support::pattern(3 * chunk));
    QZTools::File(at("source")).copy(at("copy"));
    EXPECT_EQ(readFile(at("copy")), "short");
}

TEST_F(FileCopy, MissingSourceCreatesNoDestination)
{
    try
    {
        QZTools::File(at("missing")).copy(at("copy"));
        FAIL() << "no error";
    }
    catch (const FileOpenError& error)
    {
        EXPECT_EQ(error.getMessage(), "cannot open file: " + at("missing"));
    }
    EXPECT_FALSE(QZTools::File(at("copy")).exists());
}

TEST_F(FileCopy, DestinationInMissingDirectoryIsNamed)
{
    writeFile(at("source"), "x");
    try
    {
        QZTools::File(at("source")).copy(at("nodir/copy"));
        FAIL() << "no error";
    }
    catch (const FileOpenError& error)
    {
        EXPECT_EQ(error.displayText(), "FileOpenError : cannot open file: " + at("nodir/copy"));
    }
}

TEST_F(FileCopy, OntoItselfFailsAndKeepsContent)
{
    const std::string content = support::pattern(chunk + 5);
    writeFile(at("source"), content);
    ASSERT_EQ(::mkdir(at("dir").c_str(), 0755), 0);
    ASSERT_EQ(::link(at("source").c_str(), at("hardlink").c_str()), 0);
    ASSERT_EQ(::symlink("source", at("symlink").c_str()), 0);
    for (const std::string& alias :
         {at("source"), at("dir/../source"), at("hardlink"), at("symlink")})
    {
        SCOPED_TRACE(alias);
        EXPECT_THROW(QZTools::File(at("source")).copy(alias), FileOpenError);
        EXPECT_TRUE(readFile(at("source")) == content);
    }
}

TEST_F(FileCopy, FullDeviceGivesWriteError)
{
    struct stat device
    {
    };
    if (::stat("/dev/full", &device) != 0 || !S_ISCHR(device.st_mode))
        GTEST_SKIP() << "no /dev/full";
    // Small: fails only when flushed; large: fails while writing.
    for (const std::size_t size : {std::size_t{17}, 2 * chunk + 17})
    {
        SCOPED_TRACE(size);
        writeFile(at("source"), support::pattern(size));
        try
        {
            QZTools::File(at("source")).copy("/dev/full");
            ADD_FAILURE() << "no error";
        }
        catch (const FileWriteError& error)
        {
            EXPECT_EQ(error.displayText(), "FileWriteError : Error writing /dev/full");
        }
    }
}

TEST_F(FileCopy, UnreadableSourceGivesReadError)
{
    // A directory opens as a stream but fails on the first read.
    ASSERT_EQ(::mkdir(at("dir").c_str(), 0755), 0);
    try
    {
        QZTools::File(at("dir")).copy(at("copy"));
        FAIL() << "no error";
    }
    catch (const FileReadError& error)
    {
        EXPECT_EQ(error.displayText(), "FileReadError : Error reading " + at("dir"));
    }
}

TEST_F(FileMove, ToPlainPathRenamesReplacingAFile)
{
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
    EXPECT_TRUE(link.isFile());
    EXPECT_EQ(readFile(at("link")), "moved");
    EXPECT_FALSE(QZTools::File(at("dir/source")).exists());
}

TEST_F(FileMove, FailureLeavesTheSourceAndThrowsNothing)
{
    writeFile(at("source"), "kept");
    EXPECT_NO_THROW(QZTools::File(at("source")).move(at("nodir/target")));
    EXPECT_NO_THROW(QZTools::File(at("source")).rename(at("nodir/target")));
    EXPECT_EQ(readFile(at("source")), "kept");
    EXPECT_NO_THROW(QZTools::File(at("missing")).move(at("target")));
    EXPECT_FALSE(QZTools::File(at("target")).exists());
}
