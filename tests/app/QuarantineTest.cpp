#include "QuarantineFixture.h"

#include "support/FileText.h"
#include "support/ScriptSyntax.h"
#include "support/TestContent.h"

#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

/// A field of the manifest: backslash, TAB, LF, CR and other control bytes escaped.
std::string field(const std::string& bytes)
{
    std::string out;
    for (const char c : bytes)
    {
        // Unsigned, so that bytes from 0x80 on stay as they are and do not count as control bytes.
        const auto byte = static_cast<unsigned char>(c);
        // The named escapes come before the hex form: TAB is below 0x20 too, but is written \t,
        // while ESC becomes \x1b.
        const std::map<char, std::string> named = {
            {'\\', "\\\\"}, {'\t', "\\t"}, {'\n', "\\n"}, {'\r', "\\r"}};
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", byte);
        out += named.count(c) != 0           ? named.at(c)
               : byte < 0x20 || byte == 0x7f ? std::string(hex)
                                             : std::string(1, c);
    }
    return out;
}

/// The device and inode of the folder that holds path, as the manifest writes them.
std::string folderOf(const std::string& path)
{
    // The folder must still exist and be the one the file was in; the file itself may be gone by
    // now.
    struct stat status = {};
    ::stat(path.substr(0, path.rfind('/')).c_str(), &status);
    return std::to_string(status.st_dev) + "\t" + std::to_string(status.st_ino);
}

/// A manifest record without its time, for a file of the test signature's size.
std::string record(const std::string& action, const std::string& original, const std::string& name,
                   const std::string& fileMode, const std::string& reply)
{
    // Owner and group are those of the test's process, which made the file. The last two fields
    // describe the folder the file came from, not the quarantine.
    return action + "\t" + field(original) + "\t" + field(name) + "\t" +
           std::to_string(support::testSignature().size()) + "\t" + fileMode + "\t" +
           std::to_string(::getuid()) + "\t" + std::to_string(::getgid()) + "\t" + field(reply) +
           "\t" + folderOf(original);
}

std::string replaced(std::string text, const std::string& what, const std::string& with)
{
    // Goes on after the inserted text, so with may contain what. An empty what would match
    // everywhere and must not be passed.
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
        text.replace(at, what.size(), with);
    return text;
}

/// The paths of the echo lines, in their order.
std::vector<std::string> echoed(const std::string& out)
{
    // An echo line is a path, a TAB and the reply; the summary's lines have no TAB. A path that
    // itself holds a TAB is cut at it.
    std::vector<std::string> paths;
    for (const std::string& line : lines(out))
        if (line.find('\t') != std::string::npos && line[0] != '\t')
            paths.push_back(line.substr(0, line.find('\t')));
    return paths;
}

} // namespace

TEST_F(Quarantine, InfectedFilesAreMovedAndTheCleanOnesLeft)
{
    support::StandInProcess& lumserver = server();
    mkdir("tree");
    mkdir("tree/sub");
    const std::string clean = file("tree/a.txt");
    const std::string virus = infected("tree/b.com", 0640);
    const std::string deep = infected("tree/sub/c.com");
    // A name taken in the folder stays as it is; the file moved in takes the next free one.
    const std::string folder = mkdir("q");
    const std::string earlier = file("q/b.com", "earlier\n");
    ::chmod(earlier.c_str(), 0600);
    // The same arguments serve both runs; the plain scan comes first, while the infected files are
    // still in place.
    const std::vector<std::string> args = {"-s", "-x", "scan:" + Dir + "/tree"};
    const ProcessResult plain = lumclient(args);

    std::vector<std::string> moving = {"--move", folder};
    moving.insert(moving.end(), args.begin(), args.end());
    const ProcessResult moved = lumclient(moving);

    EXPECT_EQ(withoutTime(moved.out), withoutTime(plain.out));
    const std::map<std::string, std::string> told = {{virus, "Moved " + virus + " to b.com.1\n"},
                                                     {deep, "Moved " + deep + " to c.com\n"}};
    std::string err;
    for (const std::string& path : echoed(plain.out))
        if (told.count(path) != 0)
            err += told.at(path);
    EXPECT_EQ(moved.err, err);
    EXPECT_EQ(moved.status, 0);
    const std::vector<std::string> requests = lumserver.requests();
    // Three files are asked for in each of the two scans: moving must add no request and change no
    // order.
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(requests.begin(), requests.begin() + 3),
              std::vector<std::string>(requests.begin() + 3, requests.end()));

    // A move within one file system keeps the file's mode, here 0640 and 0644. Across file systems
    // the quarantine gets a file of mode 0600 instead, as a test further down shows.
    const std::map<std::string, std::string> inFolder = {
        {"b.com", "0600 earlier\n"},
        {"b.com.1", "0640 " + support::testSignature()},
        {"c.com", "0644 " + support::testSignature()}};
    EXPECT_EQ(holding(folder), inFolder);
    EXPECT_EQ(mode(folder + "/" + MANIFEST), "0600");
    const std::map<std::string, std::string> moves = {
        {virus, record("moved", virus, "b.com.1", "0640", found(virus))},
        {deep, record("moved", deep, "c.com", "0644", found(deep))}};
    std::vector<std::string> expected;
    for (const std::string& path : echoed(plain.out))
        if (moves.count(path) != 0)
            expected.push_back(moves.at(path));
    EXPECT_EQ(records(folder), expected);
    // Only the infected files have left; the folder sub stays, though it is now empty.
    EXPECT_EQ(holding(Dir + "/tree"),
              (std::map<std::string, std::string>{{"a.txt", "0644 clean\n"}, {"sub", "dir"}}));
    EXPECT_TRUE(holding(Dir + "/tree/sub").empty());
}

TEST_F(Quarantine, OneOrSixteenFilesInFlightGiveTheSameOutputAndTheSameFolder)
{
    server();
    // Every third of twelve files is infected: f0, f3, f6 and f9 in each of three folders, 12 of
    // 36 in all.
    const auto layOut = [this]
    {
        mkdir("tree");
        for (int d = 0; d < 3; ++d)
        {
            mkdir("tree/d" + std::to_string(d));
            for (int i = 0; i < 12; ++i)
            {
                // Names repeat from folder to folder, so that they collide in the quarantine.
                const std::string name = "tree/d" + std::to_string(d) + "/f" + std::to_string(i);
                if (i % 3 == 0)
                    infected(name);
                else
                    file(name);
            }
        }
    };
    /// A run's output, without its time, and the folder it filled.
    struct Run
    {
        std::string out;
        std::string err;
        std::map<std::string, std::string> folder;
        std::vector<std::string> manifest;
        bool operator==(const Run& other) const
        {
            return out == other.out && err == other.err && folder == other.folder &&
                   manifest == other.manifest;
        }
    };
    const auto run =
        [this](const std::string& action, const std::string& folder, const std::string& jobs)
    {
        ProcessOptions options;
        options.env["LUMCLIENT_JOBS"] = jobs;
        const ProcessResult result =
            lumclient({"-s", "-x", action, folder, "scan:" + Dir + "/tree"}, options);
        // The client makes the folder itself here, open to its owner alone.
        EXPECT_EQ(mode(folder), "0700");
        // The tree is made anew for each run: its folders' inodes differ.
        std::vector<std::string> manifest = records(folder);
        // Cuts each record before its last but one TAB, and so drops the folder's device and
        // inode.
        for (std::string& line : manifest)
            line.erase(line.rfind('\t', line.rfind('\t') - 1));
        return Run{withoutTime(result.out), result.err, holding(folder), manifest};
    };
    std::vector<Run> copies;
    std::vector<Run> moves;
    for (const std::string jobs : {"1", "16"})
    {
        SCOPED_TRACE("LUMCLIENT_JOBS=" + jobs);
        layOut();
        copies.push_back(run("--copy", Dir + "/copied" + jobs, jobs));
        // Copied, the tree is the same for the run that moves.
        moves.push_back(run("--move", Dir + "/moved" + jobs, jobs));
        std::filesystem::remove_all(Dir + "/tree");
    }
    // The folders' own names differ, copied1 and copied16, but neither the messages nor the
    // records mention them.
    EXPECT_EQ(copies[0], copies[1]);
    EXPECT_EQ(moves[0], moves[1]);
    // Moved or copied, the same files under the same names, told the same way.
    EXPECT_EQ(moves[0].out, copies[0].out);
    const std::vector<std::string> told = lines(copies[0].err);
    EXPECT_EQ(told.size(), 12u);
    // Turns the copy's messages into those of a move: the first word, seven characters with its
    // blank, is exchanged, and the rest must match byte for byte.
    std::string asMoved;
    for (const std::string& line : told)
        asMoved += (line.compare(0, 7, "Copied ") == 0 ? "Moved " + line.substr(7) : line) + "\n";
    EXPECT_EQ(moves[0].err, asMoved);
    std::vector<std::string> recordsMoved = copies[0].manifest;
    // The word "copied" takes the first six characters of the record, whose time is already gone.
    for (std::string& line : recordsMoved)
        line.replace(0, 6, "moved");
    EXPECT_EQ(moves[0].manifest, recordsMoved);
    EXPECT_EQ(moves[0].folder.size(), 12u);
    EXPECT_EQ(copies[0].folder.size(), 12u);
    // f0 comes from three folders, so the names are f0, f0.1 and f0.2; the last one shows that all
    // three were kept.
    EXPECT_EQ(moves[0].folder.count("f0.2"), 1u);
    EXPECT_EQ(copies[0].folder.count("f9.2"), 1u);
}

TEST_F(Quarantine, OnlyAReplyThatNamesTheFileAsFoundMovesIt)
{
    // The cases that move a file come first, and the checks after the loop count on there being
    // three of them. told says whether a message is expected: a scan that failed, by an ERROR
    // reply or a closed connection, gives none.
    const struct
    {
        std::string name;
        /// The script's action and its argument, PATH standing for the file's path.
        std::string action;
        bool moved;
        bool told;
    } cases[] = {
        {"the stand-in's detection", "reply\tstandin: PATH: EICAR-Test-File", true, true},
        {"two detections", "reply\tE1: PATH: Test.A\\tE2: PATH: Test.B", true, true},
        {"no blanks, a line end", "reply\tE1:PATH:Test.A\\r\\n", true, true},
        {"a failure", "reply\tERROR: cannot read PATH", false, false},
        {"no reply at all", "close", false, false},
        {"OK and a line end", "reply\tOK\\n", false, true},
        {"a program's version", "reply\tlumserver-standin 0.1.0", false, true},
        {"another file named", "reply\tstandin: /elsewhere/f.com: EICAR-Test-File", false, true},
        {"no virus name", "reply\tstandin: PATH: ", false, true},
        {"no engine", "reply\t : PATH: EICAR-Test-File", false, true},
        {"a stray line beside", "reply\tstandin: PATH: EICAR-Test-File\\tjunk", false, true},
        // What a file named "PATH: x" would get, and a path padded, as the report reads them.
        {"a longer path named", "reply\teng: PATH: x: Virus", false, true},
        {"a blank after the path", "reply\teng: PATH : Virus", false, true},
        {"two blanks before the path", "reply\teng:  PATH: Virus", false, true},
    };
    std::string script;
    std::vector<std::string> paths;
    // Each case has a folder of its own and, below, a quarantine of its own, so that f.com is free
    // every time and no suffix appears.
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        mkdir("c" + std::to_string(i));
        paths.push_back(infected("c" + std::to_string(i) + "/f.com"));
        // The script's fields are parted by real TABs, so a TAB or line end within a reply is
        // written as a backslash and a letter.
        script += "scan:" + paths[i] + "\t0\t" + replaced(cases[i].action, "PATH", paths[i]) + "\n";
    }
    server(script);
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string folder = Dir + "/q" + std::to_string(i);
        const ProcessResult result = lumclient({"--move", folder, "scan:" + paths[i]});
        EXPECT_EQ(result.err, !c.told   ? ""
                              : c.moved ? "Moved " + paths[i] + " to f.com\n"
                                        : "Not moved " + paths[i] +
                                              ": the reply does not name it as infected\n");
        EXPECT_EQ(mode(paths[i]), c.moved ? "gone" : "0644");
        EXPECT_EQ(holding(folder).size(), c.moved ? 1u : 0u);
        // records() also demands the header, so a manifest must be there even when nothing was
        // moved.
        EXPECT_EQ(records(folder).size(), c.moved ? 1u : 0u);
    }

    // An address that answers every file with other text moves nothing.
    server("*\t0\treply\t<html>Moved Permanently</html>");
    const ProcessResult all = lumclient({"--move", Dir + "/everything", "scan:" + Dir + "/c*"});
    const std::vector<std::string> told = lines(all.err);
    // The three files moved before are gone, so of 14 cases 11 are left to be told about.
    EXPECT_EQ(told.size(), std::size(cases) - 3);
    for (const std::string& line : told)
        EXPECT_THAT(line, ::testing::EndsWith(": the reply does not name it as infected"));
    for (std::size_t i = 3; i < std::size(cases); ++i)
        EXPECT_EQ(mode(paths[i]), "0644") << paths[i];
    EXPECT_TRUE(holding(Dir + "/everything").empty());

    // A name that holds ": " is named by a reply that names it whole.
    mkdir("odd");
    const std::string odd = infected("odd/a: x");
    // A reply of this form was refused above, where the file's path ended before the ": x"; here
    // that text is part of the path.
    server("scan:" + odd + "\t0\treply\teng: " + odd + ": Virus");
    EXPECT_EQ(lumclient({"--move", Dir + "/oddq", "scan:" + odd}).err,
              "Moved " + odd + " to a: x\n");
}

TEST_F(Quarantine, AFileChangedBetweenItsScanAndItsMoveIsNotTouched)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's runtime must be the first library loaded: the swap cannot be preloaded.
    GTEST_SKIP() << "not under a sanitizer";
#endif
    server();
    // Infected as well, so that following the link would have found something to move.
    const std::string elsewhere = infected("elsewhere.com");
    // make builds the replacement beside the file, as f.com.new, and returns its full path; left
    // is what must be at the file's path after the run.
    const struct
    {
        std::string name;
        std::function<std::string(const std::string&)> make;
        std::string reason;
        std::string left;
    } cases[] = {
        {"another file", [this](const std::string& at) { return infected(at + ".new"); },
         "another file is there now", "0644 " + support::testSignature()},
        {"a symbolic link",
         [&](const std::string& at)
         {
             ::symlink(elsewhere.c_str(), (Dir + "/" + at + ".new").c_str());
             return Dir + "/" + at + ".new";
         },
         "a symbolic link is there now", "-> " + elsewhere},
        {"a directory", [this](const std::string& at) { return mkdir(at + ".new"); },
         "a directory is there now", "dir"},
    };
    int n = 0;
    for (const std::string action : {"--move", "--copy"})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(action + (" " + c.name));
            const std::string tree = "t" + std::to_string(n++);
            mkdir(tree);
            const std::string path = infected(tree + "/f.com");
            ProcessOptions options;
            options.env["LD_PRELOAD"] = SWAP_PRELOAD;
            options.env["LUMCLIENT_TEST_SWAP_NAME"] = "f.com";
            options.env["LUMCLIENT_TEST_SWAP_AT"] = path;
            // c.make() runs before the client starts, so the replacement is ready when the
            // preloaded library swaps it in.
            options.env["LUMCLIENT_TEST_SWAP_WITH"] = c.make(tree + "/f.com");
            const std::string folder = Dir + "/q" + tree;
            const ProcessResult result = lumclient({action, folder, "scan:" + path}, options);
            // The scan still reports the file as found: the change is noticed only when it is to
            // be moved or copied.
            EXPECT_EQ(result.out, path + "\t" + found(path) + "\n");
            EXPECT_EQ(result.err, (action == "--move" ? "Not moved " : "Not copied ") + path +
                                      ": " + c.reason + "\n");
            // No f.com.new is left, which shows that the swap took place. Another file with the
            // same mode and content counts as changed all the same: it is not the one that was
            // scanned.
            EXPECT_EQ(holding(Dir + "/" + tree),
                      (std::map<std::string, std::string>{{"f.com", c.left}}));
            EXPECT_TRUE(holding(folder).empty());
            EXPECT_TRUE(records(folder).empty());
        }
    EXPECT_EQ(support::readFile(elsewhere), support::testSignature());
}

TEST_F(Quarantine, RestorePutsAFileBackAndNeverOverwrites)
{
    server();
    mkdir("tree");
    // Any byte of a name survives the manifest.
    const std::string name = "odd \\ name\twith\nbreaks \xff.com";
    const std::string path = infected("tree/" + name, 0750);
    const std::string folder = Dir + "/q";
    const std::string quarantined = folder + "/" + name;
    ASSERT_EQ(lumclient({"--move", folder, "scan:" + Dir + "/tree"}).err,
              "Moved " + path + " to " + name + "\n");
    ASSERT_EQ(mode(path), "gone");

    const ProcessResult restored = lumclient({"--restore", quarantined});
    EXPECT_EQ(restored.out, "");
    EXPECT_EQ(restored.err, "Restored " + quarantined + " to " + path + "\n");
    EXPECT_EQ(restored.status, 0);
    EXPECT_EQ(holding(Dir + "/tree"),
              (std::map<std::string, std::string>{{name, "0750 " + support::testSignature()}}));
    EXPECT_TRUE(holding(folder).empty());
    // Restoring adds a record and keeps the earlier one; apart from the time, it repeats that
    // one's fields with only the action changed.
    EXPECT_EQ(records(folder),
              (std::vector<std::string>{record("moved", path, name, "0750", found(path)),
                                        record("restored", path, name, "0750", found(path))}));

    ProcessOptions status;
    status.env["LUMCLIENT_STATUS"] = "1";
    // A refused restore is an error of the whole run: nothing on stdout, and status 2 with
    // LUMCLIENT_STATUS set.
    const auto fails = [&](const std::string& what, const std::string& error)
    {
        SCOPED_TRACE(what);
        const ProcessResult result = lumclient({"--restore", what}, status);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Error: " + error + "\naborting.\n");
        EXPECT_EQ(result.status, 2);
    };
    // The latest record of the name decides: it says restored, so the folder no longer has the
    // file.
    fails(quarantined, "--restore " + quarantined + ": restored before, to " + path);
    fails(folder + "/absent",
          "--restore " + folder + "/absent: no record of it in " + folder + "/" + MANIFEST);
    // A copy's original is still there, and so is a file made at the path since the move.
    ASSERT_EQ(lumclient({"--copy", folder, "scan:" + Dir + "/tree"}).err,
              "Copied " + path + " to " + name + "\n");
    // The restore had freed the name, so the copy took it without a suffix, and its record is now
    // the latest. That is why this refusal is about the target path and no longer about an earlier
    // restore.
    fails(quarantined, "Not restored " + quarantined + ": something is there now, left as it is");
    ASSERT_EQ(lumclient({"--move", folder, "scan:" + Dir + "/tree"}).err,
              "Moved " + path + " to " + name + ".1\n");
    file("tree/" + name, "new\n");
    fails(quarantined + ".1",
          "Not restored " + quarantined + ".1: something is there now, left as it is");
    EXPECT_EQ(support::readFile(path), "new\n");
    // The copy and the moved file: a refused restore takes nothing out of the folder.
    EXPECT_EQ(holding(folder).size(), 2u);
}

TEST_F(Quarantine, AFolderInOrAroundAScannedTreeOrBehindALinkIsRefusedBeforeTheScan)
{
    support::StandInProcess& lumserver = server();
    mkdir("tree");
    const std::string path = infected("tree/f.com");
    const std::string elsewhere = mkdir("elsewhere");
    ::symlink(elsewhere.c_str(), (Dir + "/link").c_str());
    const std::string plain = file("plain");
    // The slash at the end matters, because the message repeats the tree as it was given.
    const std::string tree = Dir + "/tree/";
    // The first three cases are a folder below the tree, the tree itself and a folder above it.
    // The last one shows that a missing parent is an error: only the folder itself may be absent.
    const struct
    {
        std::string folder;
        std::string error;
    } cases[] = {
        {Dir + "/tree/q", "--move " + Dir + "/tree/q: inside the scanned tree " + tree},
        {Dir + "/tree", "--move " + Dir + "/tree: inside the scanned tree " + tree},
        {Dir, "--move " + Dir + ": holds the scanned tree " + tree},
        {Dir + "/link", "--move " + Dir + "/link: a symbolic link, not followed"},
        {plain, "--move " + plain + ": not a directory"},
        {Dir + "/absent/q", "--move " + Dir + "/absent/q: No such file or directory"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.folder);
        const ProcessResult result = lumclient({"-s", "--move", c.folder, "scan:" + tree});
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Error: " + c.error + "\naborting.\n");
    }
    // The refusal comes before the folder is made and before any request is sent.
    EXPECT_EQ(mode(Dir + "/tree/q"), "gone");
    EXPECT_EQ(mode(path), "0644");
    EXPECT_TRUE(holding(elsewhere).empty());
    EXPECT_TRUE(lumserver.requests().empty());

    // A list's trees are known one by one: the one that holds the folder ends the scan there,
    // after the reports of what the list gave before it.
    const std::string list = file("list", plain + "\n" + Dir + "/tree\n");
    const ProcessResult listed = lumclient({"-s", "--move", Dir + "/tree/q", "-f", list});
    // The summary still counts the one file and no error; the refusal goes to stderr alone.
    EXPECT_EQ(withoutTime(listed.out), plain + "\tOK\n" + RULE +
                                           "\n1 Files scanned.\n0 Viruses found.\n0 "
                                           "Errors.\nin TIME\n\n");
    EXPECT_EQ(listed.err, "Error: --move " + Dir + "/tree/q: inside the scanned tree " + Dir +
                              "/tree\naborting.\n");
    EXPECT_EQ(lumserver.requests(), std::vector<std::string>{"scan:" + plain});
    EXPECT_EQ(mode(path), "0644");
    // The folder is one that would be accepted, so the pair of options is the only reason to
    // refuse.
    const ProcessResult both =
        lumclient({"--move", Dir + "/q", "--copy", Dir + "/q", "scan:" + tree});
    EXPECT_EQ(both.err, "Error: --move and --copy exclude each other\naborting.\n");
}

TEST_F(Quarantine, AcrossFileSystemsTheFileIsCopiedSyncedAndOnlyThenRemoved)
{
    if (const std::string reason = mountUnavailable(); !reason.empty())
        GTEST_SKIP() << reason;
    server();
    mkdir("tree");
    const std::string path = infected("tree/f.com", 0640);
    const std::string mounted = mkdir("mnt");
    const std::string folder = mounted + "/q";
    const std::string snapshot = mkdir("snapshot");
    // The folder lives on a tmpfs of the namespace only: what it holds is copied out before
    // the namespace ends.
    const ProcessResult result = inMountNamespace(
        mounted, "1m",
        "\"$LUMCLIENT\" --move '" + folder + "' 'scan:" + path + "' && stat -c %a '" + folder +
            "' && cp -a '" + folder + "' '" + snapshot + "/moved' && \"$LUMCLIENT\" --restore '" +
            folder + "/f.com' && \"$LUMCLIENT\" --copy '" + folder + "' 'scan:" + path +
            "' && cp -a '" + folder + "' '" + snapshot + "/copied'");
    // 700 is the mode that stat gives for the quarantine folder, between the reports of the move
    // and the copy.
    EXPECT_EQ(result.out, path + "\t" + found(path) + "\n700\n" + path + "\t" + found(path) + "\n");
    EXPECT_EQ(result.err, "Moved " + path + " to f.com\nRestored " + folder + "/f.com to " + path +
                              "\nCopied " + path + " to f.com\n");
    // The commands are joined by &&, so 0 means that each of them succeeded.
    EXPECT_EQ(result.status, 0);
    // A copy across file systems is the quarantine's own file, mode 0600; the restore gives the
    // original its mode again.
    EXPECT_EQ(holding(snapshot + "/moved"),
              (std::map<std::string, std::string>{{"f.com", "0600 " + support::testSignature()}}));
    // The record has 0640 although the copy has 0600: without it the restore could not know the
    // mode to give back.
    EXPECT_EQ(records(snapshot + "/moved"),
              std::vector<std::string>{record("moved", path, "f.com", "0640", found(path))});
    EXPECT_EQ(holding(snapshot + "/copied"),
              (std::map<std::string, std::string>{{"f.com", "0600 " + support::testSignature()}}));
    // The manifest has grown by one record for each step, and the name f.com was free again for
    // the copy.
    EXPECT_EQ(records(snapshot + "/copied"),
              (std::vector<std::string>{record("moved", path, "f.com", "0640", found(path)),
                                        record("restored", path, "f.com", "0640", found(path)),
                                        record("copied", path, "f.com", "0640", found(path))}));
    // Put back with its own mode, and still there after the copy.
    EXPECT_EQ(holding(Dir + "/tree"),
              (std::map<std::string, std::string>{{"f.com", "0640 " + support::testSignature()}}));
}

TEST_F(Quarantine, AFullFolderLeavesTheOriginalAndSaysSo)
{
    if (const std::string reason = mountUnavailable(); !reason.empty())
        GTEST_SKIP() << reason;
    mkdir("tree");
    // 256 KiB against a tmpfs of 64 KiB. The content is not the test signature, so the script
    // below must give the reply that calls it infected.
    const std::string path = file("tree/big.com", support::pattern(256 * 1024));
    server("scan:" + path + "\t0\treply\t" + support::encodeEscapes(found(path)));
    const std::string mounted = mkdir("mnt");
    const std::string folder = mounted + "/q";
    const std::string snapshot = mkdir("snapshot");
    // The semicolon lets the folder be saved whatever status the refused move ends with.
    const ProcessResult result =
        inMountNamespace(mounted, "64k",
                         "\"$LUMCLIENT\" --move '" + folder + "' 'scan:" + path + "'; cp -a '" +
                             folder + "' '" + snapshot + "/full'");
    EXPECT_EQ(result.out, path + "\t" + found(path) + "\n");
    // Told before a byte is copied, from the data the file holds.
    EXPECT_THAT(result.err,
                ::testing::MatchesRegex("Not moved " + quoted(path) +
                                        ": [0-9]+ bytes free, the file needs 262144\n"));
    EXPECT_EQ(support::readFile(path), support::pattern(256 * 1024));
    // No partial copy is left behind, and nothing is recorded.
    EXPECT_TRUE(holding(snapshot + "/full").empty());
    EXPECT_TRUE(records(snapshot + "/full").empty());
}

TEST_F(Quarantine, OnATerminalTheNamesAreEscapedAsElsewhere)
{
    server();
    mkdir("tree");
    // Unescaped, the LF would start a line that looks like a message of its own, and ESC [2J would
    // clear the screen.
    const std::string name = "a\nforged\x1b[2J.com";
    const std::string path = infected("tree/" + name);
    ProcessOptions options;
    // stderr is a terminal here, and so the names are escaped; in the restore test above the same
    // kind of message carries the raw bytes.
    options.err = support::ChildProcess::Output::terminal();
    options.env["LUMCLIENT_PROGRESS"] = "0";
    const ProcessResult result =
        lumclient({"-q", "--move", Dir + "/q", "scan:" + Dir + "/tree"}, options);
    const std::string shown = "a\\nforged\\x1b[2J.com";
    EXPECT_EQ(result.err, "Moved " + Dir + "/tree/" + shown + " to " + shown + "\n");
    // Only the display is escaped: in the folder the file has its real name.
    EXPECT_EQ(holding(Dir + "/q").count(name), 1u);
}

TEST_F(Quarantine, ASparseFileKeepsItsHolesBothWaysAcrossFileSystems)
{
    if (const std::string reason = mountUnavailable(); !reason.empty())
        GTEST_SKIP() << reason;
    mkdir("tree");
    const std::string path = infected("tree/sparse.com");
    // Answered without a read of the whole.
    server("scan:" + path + "\t0\treply\t" + support::encodeEscapes(found(path)));
    // The signature at its start, then a hole of a GiB: far more than the folder's file system.
    constexpr off_t SIZE = off_t{1} << 30;
    // Makes the file longer without writing: what lies past the signature takes no blocks and
    // reads as zeros.
    ASSERT_EQ(::truncate(path.c_str(), SIZE), 0);
    const std::string mounted = mkdir("mnt");
    const std::string folder = mounted + "/q";
    // stat prints the size, the number of blocks and the bytes in each, from which the space
    // really used follows.
    const ProcessResult result = inMountNamespace(
        mounted, "1m",
        "\"$LUMCLIENT\" --move '" + folder + "' 'scan:" + path + "' && stat -c '%s %b %B' '" +
            folder + "/sparse.com' && \"$LUMCLIENT\" --restore '" + folder + "/sparse.com'");
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> out = lines(result.out);
    // The echoed report and the line from stat; the messages of the move and the restore go to
    // stderr.
    ASSERT_EQ(out.size(), 2u);
    std::istringstream copied(out[1]);
    long long size = 0;
    long long blocks = 0;
    long long blockSize = 0;
    copied >> size >> blocks >> blockSize;
    EXPECT_EQ(size, SIZE);
    // The signature needs very little space; 64 KiB leaves room for how a file system rounds, yet
    // is far below the tmpfs of 1 MiB.
    EXPECT_LE(blocks * blockSize, 64 * 1024);
    EXPECT_EQ(result.err, "Moved " + path + " to sparse.com\nRestored " + folder +
                              "/sparse.com to " + path + "\n");
    struct stat restored = {};
    ASSERT_EQ(::stat(path.c_str(), &restored), 0);
    EXPECT_EQ(restored.st_size, SIZE);
    // st_blocks counts units of 512 bytes, whatever the file system's own block size.
    EXPECT_LE(restored.st_blocks * 512, 64 * 1024);
    // Only the start is read, to spare a GiB of zeros.
    std::string start(support::testSignature().size(), '\0');
    std::ifstream(path, std::ios::binary)
        .read(&start[0], static_cast<std::streamsize>(start.size()));
    EXPECT_EQ(start, support::testSignature());
}

TEST_F(Quarantine, OverTcpItWarnsThatAnyUserMayBeTheOneWhoAnswers)
{
    const support::StandInProcess& lumserver = server("", "tcp");
    mkdir("tree");
    const std::string path = infected("tree/f.com");
    const ProcessResult result = lumclient({"--move", Dir + "/q", "scan:" + Dir + "/tree"});
    // Stays if the file in /proc cannot be opened, since the extraction then leaves the string
    // alone. 1024 is the usual limit.
    std::string start = "1024";
    std::ifstream("/proc/sys/net/ipv4/ip_unprivileged_port_start") >> start;
    // The warning comes before the move and does not hinder it.
    EXPECT_EQ(result.err, "--move trusts whoever answers at " + lumserver.address() +
                              ": only a loopback port below " + start +
                              " is one that no other user can bind\nMoved " + path + " to f.com\n");
}

TEST_F(Quarantine, AListingShowsEveryRecordAndWhatTheFolderStillHolds)
{
    server();
    mkdir("tree");
    const std::string name = "odd\tname.com";
    infected("tree/" + name);
    const std::string second = infected("tree/b.com");
    const std::string folder = Dir + "/q";
    const ProcessResult move = lumclient({"--move", folder, "scan:" + Dir + "/tree"});
    // Gives b.com the history moved, restored, copied, while the odd name is only moved: four
    // records in all, and five rows with the heading.
    ASSERT_EQ(lumclient({"--restore", folder + "/b.com"}).status, 0);
    ASSERT_EQ(lumclient({"--copy", folder, "scan:" + second}).status, 0);
    const ProcessResult listed = lumclient({"--list", folder});
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(listed.status, 0);
    std::vector<std::string> rows = lines(listed.out);
    ASSERT_EQ(rows.size(), 5u);
    // Without the times, which the manifest alone knows.
    for (std::string& row : rows)
        if (row != rows.front())
            row.erase(0, row.find('\t') + 1);
    std::vector<std::string> expected = {"TIME\tACTION\tTHERE\tNAME\tORIGINAL"};
    for (const std::string& path : echoed(move.out))
        // The echo's path of the odd name ends at its TAB.
        expected.push_back(path == second
                               ? "moved\tno\tb.com\t" + second
                               : "moved\tyes\todd\\tname.com\t" + Dir + "/tree/odd\\tname.com");
    expected.push_back("restored\tno\tb.com\t" + second);
    expected.push_back("copied\tyes\tb.com\t" + second);
    // The copy took the name the restore freed: only its record says the folder holds it.
    EXPECT_EQ(rows, expected);

    // A folder without a manifest is an error, not an empty listing.
    const ProcessResult none = lumclient({"--list", Dir + "/tree"});
    EXPECT_EQ(none.err, "Error: --list " + Dir +
                            "/tree: cannot read the manifest: No such "
                            "file or directory\naborting.\n");
}

TEST_F(Quarantine, OnlyAPrivilegedLoopbackPortGoesWithoutAWarning)
{
    // Nothing is asked: the tree is empty, only the check before the scan speaks.
    mkdir("empty");
    // Port 9 lies below 1024, the usual start of the ports any user may bind, and 40000 above it.
    // The whole 127 block is loopback, so its other addresses count too. The last two cases are
    // warned about for their host, not their port.
    const struct
    {
        std::string address;
        bool warned;
    } cases[] = {
        {"127.0.0.1:9", false},
        {"127.3.2.1:9", false},
        {"[::1]:9", false},
        {"localhost:9", false},
        {"127.0.0.1:40000", true},
        // A name that only looks like a loopback address may stand for any host.
        {"127.0.0.1.example.invalid:9", true},
        {"192.0.2.1:9", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.address);
        // Written anew for each case, since the address to test is given through the config.
        writeConfig("[common]\nSocket=" + c.address + "\n");
        const ProcessResult result = lumclient({"--move", Dir + "/q", "scan:" + Dir + "/empty"});
        // rfind() from position 0 can match only at the start, so this asks whether stderr begins
        // with the warning. Comparing that with warned checks both its presence and its absence.
        EXPECT_EQ(result.err.rfind("--move trusts whoever answers at " + c.address + ": ", 0) == 0,
                  c.warned)
            << result.err;
    }
}
