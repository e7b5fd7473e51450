// A quarantine folder's manifest: which files are taken for one, and the records read back.

#include "app/QuarantineManifest.h"

#include "app/QuarantineRecord.h"
#include "support/Fd.h"
#include "support/FileText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// Ends with a line end, since it is compared with the file's bytes and not with a split line.
const std::string HEADER = "# lumclient quarantine manifest: TIME\tACTION\tORIGINAL\tNAME\tSIZE\t"
                           "MODE\tOWNER\tGROUP\tREPLY\tFOLDERDEVICE\tFOLDERINODE\n";

QuarantineRecord recordOf(const std::string& name, const std::string& original)
{
    // Size, owner, group, reply and the folder's numbers keep their defaults; the tests here tell
    // records apart by name and original.
    QuarantineRecord record;
    record.Time = "2026-12-21T18:30:00Z";
    record.Action = "moved";
    record.Original = original;
    record.Name = name;
    record.Mode = 0644;
    return record;
}

std::vector<std::string> originalsOf(const QuarantineManifest& manifest)
{
    std::vector<std::string> originals;
    for (const QuarantineRecord& record : manifest.records())
        originals.push_back(record.Original);
    return originals;
}

class QuarantineManifestTest : public ::testing::Test
{
protected:
    /// What opening the folder's manifest throws; empty when it opens.
    std::string openingOf(bool create) const
    {
        // Only a std::runtime_error counts as a refusal; another exception would fail the test.
        try
        {
            QuarantineManifest manifest(Folder.get(), create, Dir.path());
        }
        catch (const std::runtime_error& e)
        {
            return e.what();
        }
        return "";
    }
    void append(const std::string& text) const
    {
        // Writes past QuarantineManifest, to place lines it would not write itself. Without
        // O_CREAT the file must be there already.
        const support::Fd file(::open(Path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        ASSERT_EQ(::write(file.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // The members are set up in this order: Folder and Path both need Dir.
    support::TempDir Dir;
    support::Fd Folder{::open(Dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    std::string Path = Dir.file(QuarantineManifest::NAME);
};

} // namespace

TEST_F(QuarantineManifestTest, OnlyThisUsersOwnRegularFileOfMode0600IsOne)
{
    const std::string at = Path;
    const struct
    {
        std::string name;
        void (*make)(const std::string& path);
        bool create;
        std::string error;
    } cases[] = {
        {"missing, to read", [](const std::string&) {}, false,
         "cannot read the manifest: No such file or directory"},
        {"a link", [](const std::string& path) { ::symlink("elsewhere", path.c_str()); }, true,
         at + ": a symbolic link, not followed"},
        {"a folder", [](const std::string& path) { ::mkdir(path.c_str(), 0700); }, false,
         "cannot read the manifest: Is a directory"},
        {"a pipe", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }, true,
         at + ": not a regular file"},
        {"readable by others",
         [](const std::string& path)
         {
             support::writeFile(path, HEADER);
             ::chmod(path.c_str(), 0644);
         },
         true, at + " has the mode 0644, not 0600"},
        {"setuid",
         [](const std::string& path)
         {
             // The special bits count as well: 04600 grants others nothing, yet it differs from
             // 0600.
             support::writeFile(path, HEADER);
             ::chmod(path.c_str(), 04600);
         },
         false, at + " has the mode 4600, not 0600"},
        {"this user's, of mode 0600",
         [](const std::string& path)
         {
             support::writeFile(path, HEADER);
             ::chmod(path.c_str(), 0600);
         },
         false, ""},
        {"empty, made by this user with another mode",
         [](const std::string& path)
         {
             // Being empty, it is taken when create is set, though 0644 was refused above for a
             // file with content.
             support::writeFile(path, "");
             ::chmod(path.c_str(), 0644);
         },
         true, ""},
    };
    // Each case starts with nothing at the path: unlink() clears a file, link or pipe, rmdir() the
    // folder, and the call that does not fit has no effect.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ::unlink(Path.c_str());
        ::rmdir(Path.c_str());
        c.make(Path);
        EXPECT_EQ(openingOf(c.create), c.error);
    }
    // Giving a file to another user takes root, so for others the test ends without the owner's
    // check.
    if (::geteuid() != 0)
        return;
    ::unlink(Path.c_str());
    support::writeFile(Path, HEADER);
    ASSERT_EQ(::chmod(Path.c_str(), 0600), 0);
    ASSERT_EQ(::chown(Path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(openingOf(true), at + " belongs to uid 65534");
}

TEST_F(QuarantineManifestTest, AMadeManifestNamesItsFieldsAndGivesBackTheRecordsInOrder)
{
    QuarantineManifest manifest(Folder.get(), true, Dir.path());
    struct stat status = {};
    ASSERT_EQ(::stat(Path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(support::readFile(Path), HEADER);
    // The name 1-a is recorded twice, so that last() has to choose the later of the two.
    manifest.append(recordOf("1-a", "/srv/a"));
    manifest.append(recordOf("2-b", "/srv/b"));
    manifest.append(recordOf("1-a", "/srv/a2"));
    manifest.append(recordOf("3-c", "/srv/c"));
    // Only the latest append can be taken back, and once: the second call leaves /srv/a2 in place.
    manifest.takeBack();
    manifest.takeBack();
    EXPECT_EQ(originalsOf(manifest), (std::vector<std::string>{"/srv/a", "/srv/b", "/srv/a2"}));
    QuarantineRecord found;
    ASSERT_TRUE(manifest.last("1-a", found));
    EXPECT_EQ(found.Original, "/srv/a2");
    EXPECT_FALSE(manifest.last("3-c", found));
    // The bytes of 3-c must be gone from the file as well, up to the end of the line before.
    EXPECT_EQ(support::readFile(Path), HEADER + recordOf("1-a", "/srv/a").line() +
                                           recordOf("2-b", "/srv/b").line() +
                                           recordOf("1-a", "/srv/a2").line());
}

TEST_F(QuarantineManifestTest, LinesThatAreNoRecordAreSkippedAndNoneSwallowsTheNext)
{
    {
        // The block closes this manifest before the file is changed behind it.
        QuarantineManifest made(Folder.get(), true, Dir.path());
        made.append(recordOf("1-a", "/srv/a"));
    }
    append("# a comment\n\nnot a record\n" + recordOf("2-b", "/srv/b").line());
    // What a crash in the middle of a record leaves.
    const std::string record = recordOf("3-c", "/srv/c").line();
    // Half a record and no line end, so whatever is written next would join it.
    const std::string cut = record.substr(0, record.size() / 2);
    append(cut);
    QuarantineManifest manifest(Folder.get(), true, Dir.path());
    EXPECT_EQ(originalsOf(manifest), (std::vector<std::string>{"/srv/a", "/srv/b"}));
    // Had the new record joined the cut one, neither could be read and /srv/d would be absent
    // below.
    manifest.append(recordOf("4-d", "/srv/d"));
    EXPECT_EQ(originalsOf(manifest), (std::vector<std::string>{"/srv/a", "/srv/b", "/srv/d"}));
    // Taken back, the file is as the crash left it.
    manifest.takeBack();
    const std::string text = support::readFile(Path);
    // The line end before the cut belongs to record 2-b. After the cut nothing may remain, not
    // even a line end that set it apart from 4-d.
    EXPECT_EQ(text.substr(text.size() - cut.size() - 1), "\n" + cut);
}
