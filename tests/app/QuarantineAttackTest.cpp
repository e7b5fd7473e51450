#include "QuarantineFixture.h"

#include "support/FileText.h"
#include "support/TestContent.h"
#include "support/Unprivileged.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <iostream>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

constexpr uid_t NOBODY = 65534;

/// Every entry below dir: its mode, owner and content, or a link's target.
std::map<std::string, std::string> everything(const std::string& dir)
{
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    {
        const std::string path = entry.path().string();
        struct stat status = {};
        ::lstat(path.c_str(), &status);
        std::string what = octal(status.st_mode) + " " + std::to_string(status.st_uid) + ":" +
                           std::to_string(status.st_gid) + " ";
        if (S_ISLNK(status.st_mode))
            what += "-> " + std::filesystem::read_symlink(entry.path()).string();
        else if (S_ISREG(status.st_mode))
            what += support::readFile(path);
        found[path] = what;
    }
    return found;
}

std::string owner(const std::string& path)
{
    struct stat status = {};
    ::lstat(path.c_str(), &status);
    return std::to_string(status.st_uid) + ":" + std::to_string(status.st_gid);
}

} // namespace

/// A tree that an unprivileged user owns, scanned by root, beside folders that only root may
/// change: what the tree's owner does at the worst moment must change nothing of them.
class QuarantineAttack : public Quarantine
{
protected:
    void SetUp() override
    {
        Quarantine::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "an attack on root's quarantine needs root to run it";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "the attacks are preloaded, and a sanitizer's runtime must load first";
#endif
        Home = mkdir("home");
        ::chown(Home.c_str(), NOBODY, NOBODY);
        Vault = mkdir("vault");
        ::chmod(Vault.c_str(), 0700);
        ::chmod(file("vault/secret", "root only\n").c_str(), 0600);
        Bin = mkdir("bin");
    }

    /// A file of the tree, its owner's.
    std::string owned(const std::string& name, const std::string& content, mode_t fileMode)
    {
        const std::string path = file("home/" + name, content);
        ::chown(path.c_str(), NOBODY, NOBODY);
        ::chmod(path.c_str(), fileMode);
        return path;
    }
    std::string ownedFolder(const std::string& name)
    {
        const std::string path = mkdir("home/" + name);
        ::chown(path.c_str(), NOBODY, NOBODY);
        return path;
    }

    /// Runs script as the tree's owner at step (see AttackPreload.cpp).
    static ProcessOptions attackAt(const std::string& step, const std::string& script)
    {
        ProcessOptions options;
        options.env["LD_PRELOAD"] = ATTACK_PRELOAD;
        options.env["LUMCLIENT_TEST_ATTACK_AT"] = step;
        options.env["LUMCLIENT_TEST_ATTACK"] = script;
        return options;
    }

    /// What lies outside the tree and the quarantine folder, for a check that nothing changed.
    std::map<std::string, std::string> outside() const
    {
        std::map<std::string, std::string> state = everything(Vault);
        const std::map<std::string, std::string> bin = everything(Bin);
        state.insert(bin.begin(), bin.end());
        for (const std::string& folder : {Vault, Bin})
            state[folder] = owner(folder) + " " + mode(folder);
        return state;
    }

    std::string Home;
    std::string Vault;
    std::string Bin;
};

TEST_F(QuarantineAttack, ARaceAtAnyStepOfAMoveOrACopyTouchesNothingButTheFileScanned)
{
    server();
    const struct
    {
        std::string name;
        std::string action;
        std::string step;
        /// Run in the tree's folder that holds the file.
        std::string script;
        std::string told;
        /// The folder's names after the attack, and which holds the file scanned.
        std::map<std::string, std::string> left;
    } cases[] = {
        {"another file put in its place just before the rename",
         "--move",
         "before renameat2 f.com",
         "mv f.com f.old && printf mine > f.com",
         "another file is there now",
         {{"f.com", "0644 mine"}, {"f.old", "4755 SIGNATURE"}}},
        {"a link to a root-only file put in its place before it is opened for the copy",
         "--copy",
         "after openat f.com",
         "mv f.com f.old && ln -s VAULT/secret f.com",
         "cannot open it: Too many levels of symbolic links",
         {{"f.com", "-> VAULT/secret"}, {"f.old", "4755 SIGNATURE"}}},
        {"a link to a root-only file put in its place before the rename",
         "--move",
         "after openat f.com",
         "mv f.com f.old && ln -s VAULT/secret f.com",
         "another file is there now",
         {{"f.com", "-> VAULT/secret"}, {"f.old", "4755 SIGNATURE"}}},
        {"its folder swapped for a link to a root-only folder",
         "--move",
         "before openat sub",
         "cd .. && mv sub sub.old && ln -s VAULT sub",
         "HOME/sub: a symbolic link, not followed",
         {}},
        {"grown since its scan",
         "--move",
         "before openat f.com",
         "printf more >> f.com",
         "changed since it was scanned",
         {{"f.com", "0755 SIGNATUREmore"}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Home + "/sub");
        std::filesystem::remove_all(Home + "/sub.old");
        ownedFolder("sub");
        const std::string path = owned("sub/f.com", support::testSignature(), 04755);
        const auto placed = [&](std::string text)
        {
            for (const auto& [what, with] :
                 {std::pair<std::string, std::string>{"SIGNATURE", support::testSignature()},
                  {"VAULT", Vault},
                  {"HOME", Home}})
                for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos;)
                    text.replace(at, what.size(), with);
            return text;
        };
        const std::map<std::string, std::string> before = outside();
        const std::string folder = Dir + "/q" + std::to_string(&c - cases);
        const ProcessResult result =
            lumclient({c.action, folder, "scan:" + Home},
                      attackAt(c.step, "cd '" + Home + "/sub' && " + placed(c.script)));
        EXPECT_EQ(result.out, path + "\t" + found(path) + "\n");
        EXPECT_EQ(result.err, (c.action == "--move" ? "Not moved " : "Not copied ") + path + ": " +
                                  placed(c.told) + "\n");
        EXPECT_EQ(outside(), before);
        EXPECT_TRUE(holding(folder).empty());
        EXPECT_TRUE(records(folder).empty());
        std::map<std::string, std::string> left;
        for (const auto& [name, what] : c.left)
            left[name] = placed(what);
        if (!c.left.empty())
        {
            EXPECT_EQ(holding(Home + "/sub"), left);
        }
    }
}

TEST_F(QuarantineAttack, AFileThatStaysInTheFolderInPlaceOfTheOneScannedIsRestoredAsItIs)
{
    server();
    ownedFolder("sub");
    const std::string path = owned("sub/f.com", support::testSignature(), 04755);
    // Another user's file that the tree's owner may write, and so link into the tree.
    mkdir("pub");
    const std::string log = file("pub/log", "root's log\n");
    ::chmod(log.c_str(), 0666);
    const std::string folder = Dir + "/q";
    // A link to it put in the file's place just before the rename, then a file of the owner's
    // at the name just before what the rename took is put back.
    const ProcessResult move = lumclient(
        {"--move", folder, "scan:" + Home},
        attackAt("before renameat2 f.com\nbefore renameat2 f.com",
                 "cd '" + Home + "/sub' && if [ $STEP = 1 ]; then mv f.com f.old && ln '" + log +
                     "' f.com; else printf mine > f.com; fi"));
    EXPECT_EQ(move.err,
              "Not moved " + path + ": another file was there, and stays in the folder as f.com\n");
    // Its record tells of it as it is.
    EXPECT_THAT(records(folder),
                ::testing::ElementsAre(::testing::HasSubstr("\tf.com\t11\t0666\t0\t0\t")));
    ASSERT_EQ(support::runUnprivileged(
                  [&] { return std::system(("rm '" + Home + "/sub/f.com'").c_str()) == 0; }),
              0);
    const ProcessResult restore = lumclient({"--restore", folder + "/f.com"});
    EXPECT_EQ(restore.err, "Restored " + folder + "/f.com to " + path + "\n");
    // The record told of the file scanned, not of the one restored: its owner and mode are
    // not given to another user's file.
    EXPECT_EQ(owner(log), "0:0");
    EXPECT_EQ(mode(log), "0666");
    EXPECT_EQ(support::readFile(log), "root's log\n");
    EXPECT_EQ(support::readFile(Home + "/sub/f.old"), support::testSignature());
    EXPECT_EQ(mode(Home + "/sub/f.old"), "4755");
}

TEST_F(QuarantineAttack, AFileThatGrowsWhileItIsCopiedAcrossFileSystemsStaysWhole)
{
    if (const std::string reason = mountUnavailable(); !reason.empty())
        GTEST_SKIP() << reason;
    server();
    const std::string mounted = mkdir("mnt");
    const struct
    {
        std::string name;
        /// The steps met, and the one at which the owner appends to the file.
        std::string steps;
        std::string at;
    } cases[] = {
        {"once it is open for the copy, and the copy begun",
         "after openat f.com\\nafter openat f.com\\nafter openat .", "3"},
        {"once the copy has its name", "after linkat f.com", "1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = owned("f.com", support::testSignature(), 0644);
        // The bytes appended are in no copy.
        const ProcessResult result = inMountNamespace(
            mounted, "1m",
            "LD_PRELOAD='" ATTACK_PRELOAD "' LUMCLIENT_TEST_ATTACK_AT=\"$(printf '" + c.steps +
                "')\" LUMCLIENT_TEST_ATTACK='[ $STEP != " + c.at + " ] || printf more >> \"" +
                path + "\"' \"$LUMCLIENT\" --move '" + mounted + "/q' 'scan:" + Home + "'");
        EXPECT_EQ(result.err, "Not moved " + path + ": changed since it was scanned\n");
        EXPECT_EQ(support::readFile(path), support::testSignature() + "more");
    }
}

TEST_F(QuarantineAttack, TheRecordsOfJsonGoNeitherToTheTreesOwnerNorThroughTheirLinks)
{
    server();
    const std::string path = owned("f.com", support::testSignature(), 0644);
    // A file the owner made where root was to write the records, which they would then read;
    // a folder of theirs on the way swapped for a link to a root-only folder.
    const std::string made = owned("records.json", "theirs\n", 0644);
    ASSERT_EQ(support::runUnprivileged(
                  [&]
                  {
                      const std::string link = "ln -s '" + Vault + "' '" + Home + "/out'";
                      return std::system(link.c_str()) == 0;
                  }),
              0);
    const struct
    {
        std::string json;
        std::string why;
    } cases[] = {
        {made, "it belongs to uid 65534"},
        {Home + "/out/secret", Home + "/out: a symbolic link, not followed"},
        {Home + "/out/new.json", Home + "/out: a symbolic link, not followed"},
    };
    const std::map<std::string, std::string> before = outside();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.json);
        const ProcessResult result = lumclient({"--json", c.json, "scan:" + path});
        EXPECT_EQ(result.err, "Error: --json " + c.json + ": " + c.why + "\naborting.\n");
        EXPECT_EQ(outside(), before);
    }
    EXPECT_EQ(support::readFile(made), "theirs\n");
}

TEST_F(QuarantineAttack, AnInodeGivenToANewFileIsNotTakenForTheFileScanned)
{
    server();
    const std::string path = owned("f.com", support::testSignature(), 0644);
    struct stat scanned = {};
    ::stat(path.c_str(), &scanned);
    // The owner removes the file and makes new ones until one gets its inode number, as ext4
    // often gives once the removal is on the disk; another file system may never give it again.
    const std::string script = "rm f.com && sync -f . && i=0 && while [ $i -lt 100 ]; do "
                               "printf new > f.com; [ \"$(stat -c %i f.com)\" = " +
                               std::to_string(scanned.st_ino) +
                               " ] && break; mv f.com n$i; i=$((i+1)); done; "
                               "[ -e f.com ] || printf new > f.com; rm -f n*";
    const ProcessResult result =
        lumclient({"--move", Dir + "/q", "scan:" + Home},
                  attackAt("before openat f.com", "cd '" + Home + "' && " + script));
    struct stat now = {};
    ::stat(path.c_str(), &now);
    const bool reused = now.st_ino == scanned.st_ino;
    std::cout << (reused ? "the inode was given again\n" : "the inode was not given again\n");
    EXPECT_EQ(result.err,
              "Not moved " + path + ": " +
                  (reused ? "changed since it was scanned" : "another file is there now") + "\n");
    EXPECT_EQ(support::readFile(path), "new");
    EXPECT_TRUE(holding(Dir + "/q").empty());
}

TEST_F(QuarantineAttack, ARestoreGoesOnlyIntoTheFolderTheFileLeft)
{
    server();
    ownedFolder("sub");
    const std::string path = owned("sub/f.com", support::testSignature(), 04755);
    const std::string folder = Dir + "/q";
    ASSERT_EQ(lumclient({"--move", folder, "scan:" + Home}).err, "Moved " + path + " to f.com\n");
    const std::string quarantined = folder + "/f.com";
    const auto asOwner = [](const std::string& script)
    { return support::runUnprivileged([&] { return std::system(script.c_str()) == 0; }); };
    ProcessOptions status;
    status.env["LUMCLIENT_STATUS"] = "1";
    const auto refused = [&](const std::string& why)
    {
        const std::map<std::string, std::string> before = outside();
        const ProcessResult result = lumclient({"--restore", quarantined}, status);
        EXPECT_EQ(result.err, "Error: Not restored " + quarantined + ": " + why + "\naborting.\n");
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(outside(), before);
        EXPECT_EQ(holding(folder), (std::map<std::string, std::string>{
                                       {"f.com", "4755 " + support::testSignature()}}));
    };
    // The folder replaced by a link to one where root's files run, then by a folder of the
    // same name.
    ASSERT_EQ(asOwner("cd '" + Home + "' && mv sub sub.old && ln -s '" + Bin + "' sub"), 0);
    refused(Home + "/sub: a symbolic link, not followed");
    ASSERT_EQ(asOwner("cd '" + Home + "' && rm sub && mkdir sub"), 0);
    refused("the folder " + Home + "/sub is not the one the file left");
    EXPECT_TRUE(holding(Home + "/sub").empty());

    // Named by the administrator, a folder takes it, owner and mode as they were.
    const ProcessResult into =
        lumclient({"--restore", quarantined, "--restore-into", Home + "/sub.old"}, status);
    EXPECT_EQ(into.err, "Restored " + quarantined + " to " + Home + "/sub.old/f.com\n");
    EXPECT_EQ(into.status, 0);
    EXPECT_EQ(mode(Home + "/sub.old/f.com"), "4755");
    EXPECT_EQ(owner(Home + "/sub.old/f.com"), "65534:65534");
    EXPECT_TRUE(holding(folder).empty());
}

TEST_F(QuarantineAttack, ARestoreAcrossFileSystemsGivesItsTemporaryNameNoPower)
{
    if (const std::string reason = mountUnavailable(); !reason.empty())
        GTEST_SKIP() << reason;
    server();
    const std::string path = owned("f.com", support::testSignature(), 04755);
    const std::string mounted = mkdir("mnt");
    const std::string folder = mounted + "/q";
    const std::map<std::string, std::string> before = outside();
    // A file system that refuses files without a name makes the restore use a temporary one;
    // the owner renames it away and puts a link to a root-only file there.
    const ProcessResult result = inMountNamespace(
        mounted, "1m",
        "\"$LUMCLIENT\" --move '" + folder + "' 'scan:" + Home +
            "' && LD_PRELOAD='" ATTACK_PRELOAD "' LUMCLIENT_TEST_NO_TMPFILE=1 "
            "LUMCLIENT_TEST_ATTACK_AT='after openat .lumclient-*' "
            "LUMCLIENT_TEST_ATTACK='cd \"" +
            Home + "\" && mv \"$NAME\" away && ln -s \"" + Vault +
            "/secret\" \"$NAME\"' \"$LUMCLIENT\" --restore '" + folder + "/f.com'");
    EXPECT_EQ(result.err,
              "Moved " + path + " to f.com\nRestored " + folder + "/f.com to " + path + "\n");
    EXPECT_EQ(outside(), before);
    EXPECT_EQ(support::readFile(path), support::testSignature());
    EXPECT_EQ(mode(path), "4755");
    EXPECT_EQ(owner(path), "65534:65534");
    // The attack was made: the temporary renamed away, and a link in its place.
    const std::map<std::string, std::string> tree = holding(Home);
    EXPECT_EQ(tree.count("away"), 1u);
    EXPECT_EQ(tree.size(), 3u);
}

TEST_F(QuarantineAttack, AFolderOrAManifestThatAnotherUserCouldChangeIsRefusedBeforeAnyRequest)
{
    support::StandInProcess& lumserver = server();
    owned("f.com", support::testSignature(), 0644);
    const auto folderOf = [this](const std::string& name, uid_t uid, mode_t folderMode)
    {
        const std::string path = mkdir(name);
        ::chown(path.c_str(), uid, uid);
        ::chmod(path.c_str(), folderMode);
        return path;
    };
    const auto manifestIn = [](const std::string& folder, uid_t uid, mode_t fileMode)
    {
        const std::string path = folder + "/" + MANIFEST;
        support::writeFile(path, "# forged\n");
        ::chown(path.c_str(), uid, uid);
        ::chmod(path.c_str(), fileMode);
        return folder;
    };
    const std::string theirs = folderOf("theirs", NOBODY, 0777);
    const std::string groupWritable = folderOf("group", 0, 0770);
    const std::string sticky = folderOf("sticky", 0, 01777);
    folderOf("open", 0, 0777);
    folderOf("open/q", 0, 0700);
    folderOf("shared", 0, 01777);
    const std::string belowSticky = folderOf("shared/q", 0, 0700);
    const std::string foreignManifest = manifestIn(folderOf("m1", 0, 0700), NOBODY, 0600);
    const std::string readableManifest = manifestIn(folderOf("m2", 0, 0700), 0, 0644);
    const std::string linkedManifest = folderOf("m3", 0, 0700);
    ::symlink((Vault + "/secret").c_str(), (linkedManifest + "/" + MANIFEST).c_str());
    const struct
    {
        std::string folder;
        std::string why;
    } cases[] = {
        {theirs, theirs + " belongs to uid 65534"},
        {groupWritable, groupWritable + " is writable by others"},
        {sticky, sticky + " is writable by others"},
        {Dir + "/open/q", Dir + "/open is writable by others"},
        {foreignManifest, foreignManifest + "/" + MANIFEST + " belongs to uid 65534"},
        {readableManifest, readableManifest + "/" + MANIFEST + " has the mode 0644, not 0600"},
        {linkedManifest, linkedManifest + "/" + MANIFEST + ": a symbolic link, not followed"},
    };
    ProcessOptions status;
    status.env["LUMCLIENT_STATUS"] = "1";
    const std::map<std::string, std::string> before = outside();
    for (const auto& c : cases)
        for (const std::string action : {"--move", "--copy"})
        {
            SCOPED_TRACE(action + (" " + c.folder));
            const ProcessResult result =
                lumclient({"-s", action, c.folder, "scan:" + Home}, status);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err,
                      "Error: " + action + " " + c.folder + ": " + c.why + "\naborting.\n");
            EXPECT_EQ(result.status, 2);
        }
    EXPECT_TRUE(lumserver.requests().empty());
    EXPECT_EQ(outside(), before);

    // A manifest that the folder's other owner wrote names what root should make where: no
    // restore obeys it.
    support::writeFile(theirs + "/" + MANIFEST, "2026-12-21T18:30:00Z\tmoved\t" + Vault +
                                                    "/evil\tf.com\t68\t4755\t0\t0\tx\t0\t0\n");
    support::writeFile(theirs + "/f.com", support::testSignature());
    const ProcessResult restore = lumclient({"--restore", theirs + "/f.com"}, status);
    EXPECT_EQ(restore.err, "Error: --restore " + theirs + "/f.com: " + theirs +
                               " belongs to uid 65534\naborting.\n");
    EXPECT_EQ(outside(), before);

    // Below a shared folder with the sticky bit, a folder of root's own is fine; so is a path
    // through a link that root made in a folder of its own, as a merged /usr's /bin.
    const ProcessResult moved = lumclient({"--move", belowSticky, "scan:" + Home});
    EXPECT_EQ(moved.err, "Moved " + Home + "/f.com to f.com\n");
    owned("g.com", support::testSignature(), 0644);
    ::symlink("shared", (Dir + "/linked").c_str());
    const ProcessResult linked = lumclient({"--move", Dir + "/linked/q", "scan:" + Home});
    EXPECT_EQ(linked.err, "Moved " + Home + "/g.com to g.com\n");
    EXPECT_EQ(holding(belowSticky).size(), 2u);
}

TEST_F(QuarantineAttack, OnlyAServerThatNoOtherUserCouldBeIsObeyed)
{
    owned("f.com", support::testSignature(), 0644);
    ProcessOptions status;
    status.env["LUMCLIENT_STATUS"] = "1";
    const std::string hint = ", so another user could answer for it; set Socket= in the section "
                             "[common] of " +
                             Config +
                             " to a socket in a folder that only root or the server's user can "
                             "write";
    const std::string shared = mkdir("shared");
    ::chmod(shared.c_str(), 0777);
    const std::string sticky = mkdir("sticky");
    ::chmod(sticky.c_str(), 01777);
    const struct
    {
        std::string socket;
        std::string why;
    } refused[] = {
        // The design's fallback: a name that any user may bind first.
        {"/tmp/lumsock", "/tmp is writable by others"},
        {shared + "/lum.sock", shared + " is writable by others"},
        {sticky + "/lum.sock", sticky + " is writable by others"},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.socket);
        writeConfig("[common]\nSocket=" + c.socket + "\n");
        const ProcessResult result = lumclient({"--move", Dir + "/q", "scan:" + Home}, status);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Error: --move: the scan server at " + c.socket +
                                  " cannot be trusted: " + c.why + hint + "\naborting.\n");
        EXPECT_EQ(result.status, 2);
    }

    // An impostor that answers on a socket of root's folder, made while that folder was its
    // own: its answers are not heard.
    const std::string folder = mkdir("run");
    ::chown(folder.c_str(), NOBODY, NOBODY);
    const std::string socket = folder + "/lum.sock";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t impostor = ::fork();
    if (impostor == 0)
    {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(NOBODY, NOBODY, NOBODY) != 0 ||
            ::setresuid(NOBODY, NOBODY, NOBODY) != 0)
            ::_exit(2);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socket.copy(address.sun_path, sizeof address.sun_path - 1);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 8) != 0 || ::write(ready[1], "r", 1) != 1)
            ::_exit(3);
        for (;;)
        {
            const int peer = ::accept(listener, nullptr, nullptr);
            char request[4096];
            const ssize_t got = ::read(peer, request, sizeof request);
            if (got > 5)
            {
                const std::string reply = "eng: " + std::string(request + 5, got - 5) + ": Virus";
                (void)!::write(peer, reply.data(), reply.size());
            }
            ::close(peer);
        }
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::chown(folder.c_str(), 0, 0);
    ::chown(socket.c_str(), 0, 0);
    writeConfig("[common]\nSocket=" + socket + "\n");
    const std::map<std::string, std::string> before = outside();
    const ProcessResult result = lumclient({"--move", Dir + "/q", "scan:" + Home}, status);
    ::kill(impostor, SIGKILL);
    ::waitpid(impostor, nullptr, 0);
    EXPECT_THAT(result.err, ::testing::EndsWith("Error: No scan server at " + socket +
                                                ": Operation not permitted\naborting.\n"));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(mode(Home + "/f.com"), "0644");
    EXPECT_TRUE(holding(Dir + "/q").empty());
    EXPECT_EQ(outside(), before);
}
