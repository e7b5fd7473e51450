// Opening a folder one component at a time: which links are followed, which folders are
// trusted, and the errors, in a tree of real folders and links.

#include "app/FolderWalk.h"

#include "support/TempDir.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Owner given to folders and links that must belong neither to root nor to the user running the
// tests. Only root can give a file away, so each use sits behind a check of geteuid().
constexpr uid_t NOBODY = 65534;

/// A temporary tree the walks go through; its path is one only root or this user can change.
class FolderWalkTest : public ::testing::Test
{
protected:
    // The walk under test first judges the path down to the temporary folder. Were a folder above
    // it refused, the walks of the tests would stop there with an error naming that folder instead
    // of the one a case expects, so the test is skipped.
    void SetUp() override
    {
        try
        {
            FolderWalk::trusted(Dir.path(), ::geteuid());
        }
        catch (const std::runtime_error& e)
        {
            GTEST_SKIP() << "the temporary folder is not one to trust here: " << e.what();
        }
    }

    std::string folder(const std::string& name, mode_t mode = 0755) const
    {
        const std::string path = Dir.mkdir(name);
        // Set by chmod, which ignores the umask: under a umask of 022, a folder created with 0777
        // would end up 0755 and no longer be one that others can write.
        EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
        return path;
    }
    // The target is stored as given and need not exist, which allows dangling links and loops. A
    // relative one is read from the link's own folder: "sub" in safe/rel means safe/sub.
    std::string link(const std::string& name, const std::string& target) const
    {
        const std::string path = Dir.file(name);
        EXPECT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
        return path;
    }
    /// The name as the walk shows it.
    std::string at(const std::string& name) const { return Dir.file(name); }
    // The walk's message for a failed system call, built from the same errno, so the comparison
    // does not depend on the C library's wording.
    std::string because(const std::string& name, int error) const
    {
        return at(name) + ": " + std::strerror(error);
    }

    support::TempDir Dir;
};

/// What the walk throws; empty when the descriptor it gives is the folder expected.
std::string outcomeOf(const std::function<Descriptor()>& walk, const std::string& expected)
{
    try
    {
        const Descriptor opened = walk();
        struct stat got = {};
        struct stat wanted = {};
        // A case that must fail passes an empty expected path. Should its walk succeed, stat("")
        // fails and the result is "no status", which matches neither success nor an expected
        // error.
        if (::fstat(opened.get(), &got) != 0 || ::stat(expected.c_str(), &wanted) != 0)
            return "no status";
        // Device and inode together identify a folder whatever path led to it, so safe/rel/c and
        // safe/sub/c compare equal. The descriptor is still open here, so the inode number cannot
        // have been reused.
        if (got.st_dev != wanted.st_dev || got.st_ino != wanted.st_ino)
            return "another folder";
        return "";
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
}

} // namespace

// A link is followed only if root or the walking user owns both it and the folder holding it, and
// nobody else can write to that folder. The refused links below mostly share one good target, so
// the refusal can only come from the link or its folder.
TEST_F(FolderWalkTest, FollowsOnlyTrustedLinksAndRefusesDotsAndRelativePaths)
{
    const std::string target = folder("a");
    folder("a/b");
    Dir.write("a/file", "");
    folder("safe");
    folder("safe/sub");
    folder("safe/sub/c");
    link("safe/rel", "sub");
    // The target exists, so only the ".." can make this walk fail. The error names safe/.., as the
    // link's text is walked from the folder holding the link.
    link("safe/up", "../a");
    link("safe/abs", target);
    link("safe/tofile", target + "/file");
    link("safe/dangling", target + "/none");
    folder("shared", 0777);
    link("shared/l", target);
    folder("group", 0775);
    link("group/l", target);
    // The sticky bit stops others from replacing a link here, but not from planting their own, so
    // a link in it is refused too.
    folder("sticky", 01777);
    link("sticky/l", target);
    folder("others");
    link("others/l", target);
    folder("ownedlink");
    link("ownedlink/l", target);
    const bool root = ::geteuid() == 0;
    if (root)
    {
        // Root made these links and folders for another user, who could change them.
        ASSERT_EQ(::chown(at("others").c_str(), NOBODY, NOBODY), 0);
        // lchown changes the link itself; chown would follow it and give away the target the other
        // cases rely on.
        ASSERT_EQ(::lchown(at("ownedlink/l").c_str(), NOBODY, NOBODY), 0);
    }
    const std::string notFollowed = ": a symbolic link, not followed";
    const std::string dots = ": \".\" or \"..\" in the path, not followed";
    const struct
    {
        std::string name;
        std::string path;
        // The folder the descriptor must refer to; empty when the walk must fail.
        std::string expected;
        // The whole message, empty on success. Past a link it names the place reached, not the
        // link: safe/tofile fails at a/file.
        std::string error;
        bool onlyAsRoot;
    } cases[] = {
        {"a plain path", at("a/b"), at("a/b"), "", false},
        {"doubled and final slashes", Dir.path() + "//a//b/", at("a/b"), "", false},
        {"the root", "/", "/", "", false},
        {"a relative link", at("safe/rel/c"), at("safe/sub/c"), "", false},
        {"an absolute link", at("safe/abs"), target, "", false},
        {"a link in a folder all can write", at("shared/l/b"), "", at("shared/l") + notFollowed,
         false},
        {"a link in a folder its group can write", at("group/l"), "", at("group/l") + notFollowed,
         false},
        {"a link in a sticky folder", at("sticky/l"), "", at("sticky/l") + notFollowed, false},
        {"a link in another user's folder", at("others/l"), "", at("others/l") + notFollowed, true},
        {"another user's link", at("ownedlink/l"), "", at("ownedlink/l") + notFollowed, true},
        {"a link to a file", at("safe/tofile"), "", because("a/file", ENOTDIR), false},
        {"a dangling link", at("safe/dangling"), "", because("a/none", ENOENT), false},
        {"a file on the way", at("a/file/b"), "", because("a/file", ENOTDIR), false},
        {"a missing component", at("a/none/b"), "", because("a/none", ENOENT), false},
        {"a dot", Dir.path() + "/./a", "", at(".") + dots, false},
        {"a dot dot", at("a/../a"), "", at("a/..") + dots, false},
        {"a dot dot in a link", at("safe/up/b"), "", at("safe/..") + dots, false},
        {"a relative path", "a/b", "", "a/b: not an absolute path", false},
        {"an empty path", "", "", ": not an absolute path", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Without root these folders and links still belong to the user running the test, so the
        // walk would rightly follow them.
        if (c.onlyAsRoot && !root)
            continue;
        EXPECT_EQ(outcomeOf([&] { return FolderWalk::open(c.path); }, c.expected), c.error);
    }
}

TEST_F(FolderWalkTest, ATrustedWalkRefusesFoldersOthersCanChangeAStickyOneOnlyAsTheLast)
{
    folder("mine");
    folder("mine/inner");
    folder("group", 0775);
    folder("group/inner");
    // Writable by others but not by the group, so the check of the others' bit is tested apart
    // from the group's.
    folder("all", 0757);
    folder("sticky", 01777);
    folder("sticky/inner");
    folder("others");
    folder("others/inner");
    if (::geteuid() == 0)
    {
        ASSERT_EQ(::chown(at("others").c_str(), NOBODY, NOBODY), 0);
    }
    const std::string shared = " is writable by others";
    using End = FolderWalk::End;
    const struct
    {
        std::string name;
        std::string path;
        // How the last folder is judged: Above accepts a sticky one there, Itself does not. A
        // folder writable by others without the sticky bit is refused either way.
        End end;
        std::string error;
    } cases[] = {
        {"own folders", at("mine/inner"), End::Itself, ""},
        {"own folders, the last above", at("mine/inner"), End::Above, ""},
        {"a group-writable folder on the way", at("group/inner"), End::Above, at("group") + shared},
        {"a group-writable folder as the last", at("group"), End::Itself, at("group") + shared},
        {"a group-writable folder above the last", at("group"), End::Above, at("group") + shared},
        {"a folder all can write", at("all"), End::Above, at("all") + shared},
        {"a sticky folder as the last", at("sticky"), End::Itself, at("sticky") + shared},
        {"a sticky folder above the last", at("sticky"), End::Above, ""},
        {"a sticky folder on the way", at("sticky/inner"), End::Itself, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The path is also the folder expected: the end changes what is accepted, not which folder
        // is opened.
        EXPECT_EQ(
            outcomeOf([&] { return FolderWalk::trusted(c.path, ::geteuid(), c.end); }, c.path),
            c.error);
    }
    if (::geteuid() != 0)
        return;
    // The folder's mode is 0755, so its owner is the only ground for refusal, both on the way and
    // as the last.
    const std::string owned = at("others") + " belongs to uid " + std::to_string(NOBODY);
    EXPECT_EQ(outcomeOf([&] { return FolderWalk::trusted(at("others/inner"), 0); }, ""), owned);
    EXPECT_EQ(outcomeOf([&] { return FolderWalk::trusted(at("others"), 0, End::Above); }, ""),
              owned);
    // The folders' owner may trust them: root's are trusted by anyone.
    EXPECT_EQ(outcomeOf([&] { return FolderWalk::trusted(at("others/inner"), NOBODY); },
                        at("others/inner")),
              "");
}

TEST_F(FolderWalkTest, FollowsFortyLinksAndNoMore)
{
    const std::string target = folder("target");
    folder("chain");
    // Link 0 leads to the target and link n to link n-1, so opening chain/n follows n+1 links: 40
    // for chain/39, 41 for chain/40.
    const unsigned int most = 40;
    for (unsigned int n = 0; n <= most; ++n)
        link("chain/" + std::to_string(n), n == 0 ? target : std::to_string(n - 1));
    link("chain/self", "self");
    link("chain/ping", "pong");
    link("chain/pong", "ping");
    const struct
    {
        std::string name;
        std::string path;
        std::string expected;
        // Names the link that would be the forty-first. From chain/40 that is chain/0; between
        // ping and pong the odd turns fall on ping, so the walk ends at ping.
        std::string error;
    } cases[] = {
        {"forty links", at("chain/" + std::to_string(most - 1)), target, ""},
        {"forty-one links", at("chain/" + std::to_string(most)), "", because("chain/0", ELOOP)},
        {"a link to itself", at("chain/self"), "", because("chain/self", ELOOP)},
        {"two links to each other", at("chain/ping"), "", because("chain/ping", ELOOP)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcomeOf([&] { return FolderWalk::open(c.path); }, c.expected), c.error);
    }
}

TEST_F(FolderWalkTest, AnotherUserFollowsTheirOwnLinksInTheirOwnFoldersAndRootsOnly)
{
    // Root's links, made where the other user can reach them.
    ASSERT_EQ(::chmod(Dir.path().c_str(), 0755), 0);
    const std::string target = folder("target");
    folder("roots");
    link("roots/l", target);
    const std::string rootsLink = at("roots/l");
    const int result = support::runUnprivileged(
        [&]
        {
            // Made inside the callback, so that the folders and links belong to the user it runs
            // as.
            const support::TempDir own;
            const std::string mine = own.mkdir("mine");
            const std::string shared = own.mkdir("shared");
            const bool made = ::chmod(mine.c_str(), 0755) == 0 &&
                              ::chmod(shared.c_str(), 0777) == 0 &&
                              ::symlink(mine.c_str(), (mine + "/l").c_str()) == 0 &&
                              ::symlink(mine.c_str(), (shared + "/l").c_str()) == 0;
            // One result covers the setup and four walks: the user's own link, opened and then
            // trusted, root's link, and the user's own link in a folder all can write. That last
            // one is refused for the folder's mode alone, since its owner is the walker.
            return made && outcomeOf([&] { return FolderWalk::open(mine + "/l"); }, mine).empty() &&
                   outcomeOf([&] { return FolderWalk::trusted(mine + "/l", ::geteuid()); }, mine)
                       .empty() &&
                   outcomeOf([&] { return FolderWalk::open(rootsLink); }, target).empty() &&
                   outcomeOf([&] { return FolderWalk::open(shared + "/l"); }, "") ==
                       shared + "/l: a symbolic link, not followed";
        });
    EXPECT_EQ(result, 0);
}
