/*
 * Checks what a QZTools::File says about a path, using real entries in a temporary directory. The
 * fixture builds the same small tree before each of its tests. Two sources of answers are kept
 * apart: the mode, size and error stored when the path is set, and exists(), which asks the file
 * system at the call. Permission cases run in an unprivileged child, where result 0 passes and 2
 * skips the test.
 */
#include "qztools/File"

#include "support/Fd.h"
#include "support/FileText.h"
#include "support/SocketFile.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

using support::runUnprivileged;
using support::TempDir;

namespace
{

/// The small tree every status test looks at.
class FileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first because at() builds each path below from this directory.
        tmp = std::make_unique<TempDir>();
        // Traversable by everyone so an unprivileged child can reach the files.
        ASSERT_EQ(::chmod(tmp->path().c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(at("dir").c_str(), 0755), 0);
        ASSERT_EQ(::chmod(at("dir").c_str(), 0755), 0); // whatever the umask
        // The 7 bytes of "content" are the size that a later test expects.
        support::writeFile(at("file"), "content");
        // A relative target is resolved from the link's own directory, so this leads to the "dir"
        // made above.
        ASSERT_EQ(::symlink("dir", at("linkToDir").c_str()), 0);
        // No test may create an entry called "missing": this link must stay dangling, and the same
        // name serves as the absent path.
        ASSERT_EQ(::symlink("missing", at("dangling").c_str()), 0);
        support::makeSocketFile(at("sock"));
        support::writeFile(at("readonly"), "ro");
        // Set explicitly because the type test compares the permission bits exactly, and the umask
        // affects only creation.
        ASSERT_EQ(::chmod(at("readonly").c_str(), 0444), 0);
        support::writeFile(at("shared"), "rw");
        // Write permission for others is what lets the unprivileged child pass isWriteable() on
        // this file.
        ASSERT_EQ(::chmod(at("shared").c_str(), 0666), 0);
    }
    void TearDown() override { tmp.reset(); }

    std::string at(const std::string& name) const { return tmp->file(name); }

    std::unique_ptr<TempDir> tmp;
};

} // namespace

TEST_F(FileTest, SnapshotAndAccessOfEachKind)
{
    struct Row
    {
        const char* name;
        bool file, dir, socket, link, exists, readable;
    };
    const Row rows[] = {
        {"dir", false, true, false, false, true, true},
        {"file", true, false, false, false, true, true},
        // The snapshot does not follow links; exists/isReadable do.
        {"linkToDir", false, false, false, true, true, true},
        {"dangling", false, false, false, true, false, false},
        {"sock", false, false, true, false, true, true},
        {"missing", false, false, false, false, false, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const QZTools::File file(at(row.name));
        EXPECT_EQ(file.isFile(), row.file);
        EXPECT_EQ(file.isDir(), row.dir);
        EXPECT_EQ(file.isSocket(), row.socket);
        EXPECT_EQ(file.isSymLink(), row.link);
        EXPECT_EQ(file.exists(), row.exists);
        EXPECT_EQ(file.isReadable(), row.readable);
    }
}

TEST_F(FileTest, FileTypeIsTheWholeMode)
{
    // Type and permission bits come back together: for this directory octal 40755, for the
    // read-only file 100444. A comparison with S_IFDIR alone would therefore fail.
    EXPECT_EQ(QZTools::File(at("dir")).getFileType(), S_IFDIR | 0755);
    EXPECT_EQ(QZTools::File(at("readonly")).getFileType(), S_IFREG | 0444);
    EXPECT_EQ(QZTools::File(at("missing")).getFileType(), 0);
}

TEST_F(FileTest, MissingPathHasAnAllZeroSnapshot)
{
    const QZTools::File file(at("missing"));
    EXPECT_FALSE(file.isSymLink());
    EXPECT_FALSE(file.isDir());
    EXPECT_FALSE(file.isFile());
    EXPECT_EQ(file.getFileType(), 0);
    EXPECT_EQ(file.getSize(), 0u);
}

TEST_F(FileTest, AStatusThatCannotBeReadTellsWhyAndLooksLikeAMissingPath)
{
    const struct
    {
        std::string name;
        std::string path;
        // The errno expected from reading the status, 0 on success. A dangling link gives 0
        // because the link itself is read, not its target; "file/x" gives ENOTDIR because "file"
        // is a regular file.
        int error;
    } cases[] = {
        {"a file", at("file"), 0},
        {"a dangling link", at("dangling"), 0},
        {"missing", at("missing"), ENOENT},
        {"below a file", at("file/x"), ENOTDIR},
        {"past the path limit", at(std::string(PATH_MAX, 'n')), ENAMETOOLONG},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QZTools::File file(c.path);
        EXPECT_EQ(file.statusError(), c.error);
        if (c.error != 0)
        {
            EXPECT_FALSE(file.isDir());
            EXPECT_FALSE(file.isSymLink());
            EXPECT_EQ(file.getFileType(), 0);
        }
    }
    // The first path leaves ENOENT behind; a successful setPath() must clear it, or the directory
    // would look unreadable.
    QZTools::File file(at("missing"));
    file.setPath(at("dir"));
    EXPECT_EQ(file.statusError(), 0);
    EXPECT_EQ(QZTools::File().statusError(), 0);
}

TEST_F(FileTest, AnEntryOfADirectoryThatMayNotBeSearchedTellsThePermission)
{
    support::writeFile(at("dir/inner"), "x");
    // Mode 0644 takes away the search bit: names in the directory can still be listed by others,
    // but no entry below it can be looked up.
    ASSERT_EQ(::chmod(at("dir").c_str(), 0644), 0);
    const std::string inner = at("dir/inner");
    // The result is kept and judged later, so that the directory gets its mode back before the
    // test can skip or fail.
    const int result = runUnprivileged(
        [&inner]
        {
            // Built inside the child, since the status is read on construction; an object made by
            // the parent would carry the parent's answer.
            const QZTools::File file(inner);
            return file.statusError() == EACCES && !file.isDir() && !file.isSymLink();
        });
    ::chmod(at("dir").c_str(), 0755);
    if (result == 2)
        GTEST_SKIP() << "cannot drop to uid 65534";
    EXPECT_EQ(result, 0);
}

TEST_F(FileTest, SetPathReplacesTheSnapshot)
{
    QZTools::File file(at("dir"));
    ASSERT_TRUE(file.isDir());
    file.setPath(at("missing"));
    EXPECT_FALSE(file.isDir());
    EXPECT_EQ(file.getFileType(), 0);
    file.setPath(at("file"));
    EXPECT_TRUE(file.isFile());
    // The size belongs to the new path as well: 7 bytes, with nothing left from the missing one.
    EXPECT_EQ(file.getSize(), 7u);
}

TEST_F(FileTest, ReadOnlyFileIsNotWriteable)
{
    // Both objects are built by the parent but asked in the child, so the answers must reflect the
    // child's rights at the call. Asked as root, the 0444 file would count as writeable.
    const QZTools::File readOnly(at("readonly"));
    const QZTools::File shared(at("shared"));
    const int result = runUnprivileged(
        [&readOnly, &shared]
        { return !readOnly.isWriteable() && readOnly.isReadable() && shared.isWriteable(); });
    if (result == 2)
        GTEST_SKIP() << "cannot drop to uid 65534";
    EXPECT_EQ(result, 0);
}

TEST(File, PathIsKeptVerbatim)
{
    // Trailing slashes and "./" are not normalised, and an empty path stays empty.
    for (const std::string path : {"relative/name", "some/dir/", "./x", "/", ""})
    {
        SCOPED_TRACE(path);
        const QZTools::File file(path);
        EXPECT_EQ(file.getPath(), path);
        EXPECT_EQ(file.path(), path);
    }
    EXPECT_EQ(QZTools::File().getPath(), "");
}

TEST_F(FileTest, RemoveDeletesFileButNotNonEmptyDirectory)
{
    support::writeFile(at("dir/child"), "x");
    QZTools::File dir(at("dir"));
    // A directory that still has an entry cannot be removed; the call must return without throwing
    // and leave both in place.
    dir.remove();
    EXPECT_TRUE(dir.exists());
    EXPECT_TRUE(QZTools::File(at("dir/child")).exists());

    QZTools::File file(at("file"));
    file.remove();
    EXPECT_FALSE(file.exists());
    EXPECT_TRUE(file.isFile()); // the snapshot is not retaken
}

TEST_F(FileTest, SizeOfSparseFileBeyond4GiB)
{
    // 5 GiB is 5368709120 bytes, more than 32 bits can hold: a size cut to 32 bits would read
    // 1073741824, exactly 1 GiB.
    constexpr std::uint64_t size = 5ull << 30;
    {
        support::Fd fd(::open(at("sparse").c_str(), O_CREAT | O_WRONLY, 0644));
        ASSERT_GE(fd.get(), 0);
        // Extending the file sets its length without writing data, so hardly any disk space is
        // used.
        if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0)
            GTEST_SKIP() << "the file system cannot hold a 5 GiB sparse file";
    }
    const QZTools::File file(at("sparse"));
    static_assert(std::is_same_v<decltype(file.getSize()), std::uint64_t>);
    EXPECT_EQ(file.getSize(), size);
}
