#include "scanclient/Walk.h"

#include "Engine.h"

#include "qztools/Exception"
#include "scanclient/PathSource.h"
#include "support/Eventually.h"
#include "support/TestContent.h"

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/Util/Application.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using support::Script;
using support::ScriptAction;
using Walk = Engine;

namespace
{

// Four days, longer than a test scan can take. Set as the elapsed time beforehand, it shows
// whether a scan wrote its own time: it is gone after a scan that ended, and still there after one
// that threw.
const Poco::Timespan SENTINEL(4, 0, 0, 0, 0);

/// Paths a test gives one by one; before each, a wait of the test's own may hold the source
/// silent. Once the paths are given, it throws when told to.
class Given : public PathSource
{
public:
    // The wait gets the index of the path about to be given: 0 before the first, and the number of
    // paths at the call that finds none left. An empty function means no wait.
    explicit Given(Strings paths, std::function<void(std::size_t)> before = {}, bool fails = false)
        : Paths(std::move(paths)), Before(std::move(before)), Fails(fails)
    {
    }
    bool next(std::string& path) override
    {
        // Comes before the tests for the end, so two paths read to the end make three calls, with
        // 0, 1 and 2.
        if (Before)
            Before(Next);
        // Must stand before the plain end below, which would otherwise return false and end the
        // walk quietly. Next stays at the end, so a further call throws again.
        if (Next == Paths.size() && Fails)
            throw std::runtime_error("the source broke");
        if (Next == Paths.size())
            return false;
        path = Paths[Next++];
        return true;
    }
    // A wait in Before is not cut short by this; it has to end by itself.
    void interrupt() override {}

private:
    const Strings Paths;
    const std::function<void(std::size_t)> Before;
    const bool Fails;
    // Index of the path to give next, which is also the number given so far; it never passes
    // Paths.size().
    std::size_t Next = 0;
};

/// The events of the files told, each "start" and "done".
Strings startsAndEnds(const Strings& events)
{
    // Leaves out chunks, viruses and unmatched paths, so a test can compare the order and outcome
    // of files without caring how a reply arrived. Searching at position 0 matches a prefix, not
    // the same word inside a path.
    Strings told;
    for (const std::string& event : events)
        if (event.rfind("start ", 0) == 0 || event.rfind("done ", 0) == 0)
            told.push_back(event);
    return told;
}

/// Gives the walk another trigger from the hook of its first file on.
class Retrigger : public Recorder
{
public:
    using Recorder::Recorder;
    void OnScanStart(std::string& path) override
    {
        // The base notes the event first; the settings after it are made while this walk is still
        // under way, which is what the test needs.
        Recorder::OnScanStart(path);
        setTriggerName("late");
        // One microsecond: a walk that took this setting up could not wait for an answer and would
        // report an error.
        setResponseTimeout(Poco::Timespan(0, 1));
    }
};

} // namespace

// The counters inside the events pin down when they change: the file is counted before its first
// hook, so files=1 from the start, while a virus is counted after its own hook, so "virus" still
// shows viruses=0 and "done" shows viruses=1.
TEST_F(Walk, HooksFireInTheirOrderForEveryKindOfReply)
{
    const std::string p = Dir.file("f");
    const std::string infection = "standin: " + p + ": EICAR-Test-File";
    // One row for each kind of reply. The number given to add is how many requests an action
    // answers, 0 for no limit: "ERROR busy" once and then "OK" makes two requests, while "ERROR"
    // without limit ends after three, the most a file gets. Each attempt that brought a reply
    // gives its "chunk", but "done" comes once, with the last reply. A bare "ERR" is not an error
    // reply and counts as an infection.
    const struct
    {
        std::string name;
        Script script;
        std::string content;
        Strings events;
        std::size_t requests, viruses, errors;
    } cases[] = {
        {"clean",
         Script(),
         "clean",
         {"start " + p, "chunk OK", "done OK files=1 viruses=0"},
         1,
         0,
         0},
        {"infected",
         Script(),
         support::testSignature(),
         {"start " + p, "chunk " + infection, "virus " + p + " " + infection + " files=1 viruses=0",
          "done " + infection + " files=1 viruses=1"},
         1,
         1,
         0},
        {"failed three times",
         Script().add("*", 0, ScriptAction::reply("ERROR")),
         "x",
         {"start " + p, "chunk ERROR", "chunk ERROR", "chunk ERROR",
          "done ERROR files=1 viruses=0"},
         3,
         0,
         1},
        {"error then clean",
         Script()
             .add("*", 1, ScriptAction::reply("ERROR busy"))
             .add("*", 0, ScriptAction::reply("OK")),
         "x",
         {"start " + p, "chunk ERROR busy", "chunk OK", "done OK files=1 viruses=0"},
         2,
         0,
         0},
        {"never an answer",
         Script().add("*", 0, ScriptAction::close()),
         "x",
         {"start " + p, "done ERROR: empty reply files=1 viruses=0"},
         3,
         0,
         1},
        {"an empty answer, then one",
         Script().add("*", 1, ScriptAction::close()).add("*", 0, ScriptAction::reply("ERR")),
         "x",
         {"start " + p, "chunk ERR", "virus " + p + " ERR files=1 viruses=0",
          "done ERR files=1 viruses=1"},
         2,
         1,
         0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each row has a server of its own, so the requests counted below are this row's alone.
        support::StandInServer& lumserver = server(c.script);
        file("f", c.content);
        auto scanner = client();
        // Rows that fail make up to three attempts; without this the test would sit through the
        // pauses between them.
        scanner->withoutRetryPause();
        scanner->scanPath(p);
        EXPECT_EQ(scanner->events(), c.events);
        EXPECT_EQ(lumserver.requests().size(), c.requests);
        EXPECT_EQ(scanner->viruses(), c.viruses);
        // The running count and the records in the report are kept apart, so both are checked; in
        // these rows they agree.
        EXPECT_EQ(scanner->virusRecords(), c.viruses);
        EXPECT_EQ(scanner->errorRecords(), c.errors);
        EXPECT_EQ(scanner->getFilepath(), p);
    }
}

// A link is skipped both when the walk meets it as an entry and when it is the starting path. With
// a "/" after it the system resolves the name to the directory behind the link, so the walk starts
// there.
TEST_F(Walk, LinksAreNeverFollowedButATrailingSlashResolvesThem)
{
    support::StandInServer& lumserver = server();
    mkdir("t");
    mkdir("t/sub");
    mkdir("real");
    const std::string inner = file("t/sub/inner");
    const std::string target = file("real/target");
    ASSERT_EQ(::symlink(Dir.file("real").c_str(), Dir.file("t/dirlink").c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), Dir.file("t/filelink").c_str()), 0);
    ASSERT_EQ(::symlink("/nowhere", Dir.file("t/dangling").c_str()), 0);
    auto scanner = client();
    scanner->scanPath(Dir.file("t"));
    // Of the four entries in "t", the links to a directory, to a file and to nothing are passed
    // over, which leaves the one file in the real subdirectory.
    EXPECT_EQ(lumserver.requests(), Strings{"scan:" + inner});
    scanner->scanPath(Dir.file("t/dirlink"));
    scanner->scanPath(Dir.file("t/filelink"));
    EXPECT_EQ(lumserver.requests().size(), 1u);
    scanner->scanPath(Dir.file("t/dirlink/"));
    // The entry is named through the link, as the starting path was spelt, and not by the target's
    // real path.
    EXPECT_EQ(lumserver.requests().back(), "scan:" + Dir.file("t/dirlink/target"));
    // Skipping a link is no error and leaves no log line, not even for the dangling one.
    EXPECT_TRUE(logged().empty());
}

TEST_F(Walk, EntryPathsAreTheListingsNormalisedPaths)
{
    support::StandInServer& lumserver = server();
    mkdir("t");
    mkdir("t/sub");
    const std::string inner = file("t/sub/inner");
    // However the starting directory is spelt, each entry is the directory's normal form,
    // "/" and the entry's name, with no "/" after a subdirectory.
    // Read whole or listed as the walk goes, the same.
    for (const unsigned int open : {ScanEngine::Walk::LISTINGS_OPEN, 0u})
        for (const std::string& start :
             {Dir.file("t"), Dir.file("t/"), Dir.file("t//"), Dir.file("t/./"),
              Dir.file("t/sub/../"), Dir.file("t") + "//sub"})
        {
            SCOPED_TRACE(start + " " + std::to_string(open));
            // One server hears all twelve scans, six spellings with two settings, so each pass
            // must add exactly one request.
            const std::size_t before = lumserver.requests().size();
            auto scanner = client();
            scanner->listingsOpen(open);
            scanner->scanPath(start);
            // For instance, "t/sub/../" is reduced to "t" and reaches "sub" from there, while
            // "t//sub" starts a level lower; both must ask for t/sub/inner.
            ASSERT_EQ(lumserver.requests().size(), before + 1);
            EXPECT_EQ(lumserver.requests().back(), "scan:" + inner);
        }
}

namespace
{

/// Notes the most descriptors (sockets aside) open at the start of any file.
class DescriptorGauge : public Recorder
{
public:
    using Recorder::Recorder;
    void OnScanStart(std::string& path) override
    {
        // Measured as a file begins, when the walk stands in that file's directory with the levels
        // above it unfinished. The maximum over the files therefore catches the deepest point.
        Most = std::max(Most, openBesideSockets());
        Recorder::OnScanStart(path);
    }
    std::size_t Most = 0;
};

} // namespace

// Keeping fewer listings open must change only the number of descriptors, not which files are
// asked about or their order.
TEST_F(Walk, AnyDepthHoldsABoundedNumberOfDescriptorsAndAsksTheSameInTheSameOrder)
{
    support::StandInServer& lumserver = server();
    std::string level = "t";
    mkdir(level);
    // Each turn puts "a" beside the next subdirectory and "z" inside it. Sixty turns give 120
    // files, and a directory in the middle holds both files and a subdirectory, so the walk has to
    // come back to a listing after going down.
    for (int i = 0; i < 60; ++i)
    {
        file(level + "/a");
        level += "/d";
        mkdir(level);
        file(level + "/z");
    }
    Strings asked;
    // Every level's listing open, the default, none.
    for (const unsigned int open : {1000u, ScanEngine::Walk::LISTINGS_OPEN, 0u})
    {
        SCOPED_TRACE(open);
        const std::size_t before = lumserver.requests().size();
        DescriptorGauge scanner(lumserver.address(), Log);
        scanner.listingsOpen(open);
        // Taken after the client is built, so its own descriptors are not charged to the walk.
        // With no listing kept open, the walk may then hold one more than this, although the
        // deepest file lies under 61 directories.
        const std::size_t idle = openBesideSockets();
        scanner.scanPath(Dir.file("t"));
        const Strings requests = lumserver.requests();
        // Only this pass's requests, since the server keeps those of the passes before.
        const Strings these(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end());
        EXPECT_EQ(these.size(), 120u);
        // The first pass, with every listing open, sets the order that the other two must repeat.
        if (asked.empty())
            asked = these;
        EXPECT_EQ(these, asked);
        // The listings kept open, and the one being read: the one count makes its own.
        if (open != 1000u)
        {
            EXPECT_LE(scanner.Most, idle + open + 1);
        }
    }
}

// The walk can list the parent of such an entry but cannot take the entry's status. It is then
// told like a failed file, with start, done, a count and an error record, though it is really a
// directory.
TEST_F(Walk, AnEntryWhoseStatusCannotBeReadFailsWithoutARequest)
{
    support::StandInServer& lumserver = server();
    // Names of 250 bytes: the 17th level is past PATH_MAX. Made relative to each level, since
    // the full paths outgrow what the system takes.
    mkdir("t");
    std::string path = Dir.file("t");
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string beyond;
    unsigned int levels = 0;
    for (unsigned int level = 0; beyond.empty(); ++level)
    {
        // One or two digits and 250 letters stay within the 255 bytes a single name may have, so
        // the whole path becomes too long before any name does.
        const std::string name = std::to_string(level) + std::string(250, 'd');
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        const int inner = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        // The parent is closed once its child is open, so the loop holds one descriptor however
        // deep it goes.
        fd = inner;
        ASSERT_GE(fd, 0);
        path += "/" + name;
        struct stat status
        {
        };
        // The full path is what the walk uses, so the first level where it fails is the entry to
        // expect, and the loop ends there. How many levels that takes depends on the length of the
        // temporary directory's own path.
        if (::lstat(path.c_str(), &status) != 0)
        {
            beyond = path;
            // The directories the walk is inside when it meets the entry: "t" and those made
            // before this one. If the entry is made at level 16, that is 17.
            levels = level + 1;
        }
    }
    ::close(fd);
    // The client makes this reply itself, in the form of an error reply with the system's reason;
    // the server is never asked.
    const std::string reply = "ERROR: " + beyond + ": cannot access: File name too long";
    for (const unsigned int n : {1u, 8u})
    {
        SCOPED_TRACE(n);
        auto scanner = client();
        scanner->setConcurrency(n);
        scanner->scanPath(Dir.file("t"));
        EXPECT_EQ(scanner->events(),
                  (Strings{"start " + beyond, "done " + reply + " files=1 viruses=0"}));
        EXPECT_EQ(scanner->errorRecords(), 1u);
        EXPECT_NE(scanner->getReport().find("\n" + beyond + "\n" + reply + "\n"),
                  std::string::npos);
        EXPECT_TRUE(lumserver.requests().empty());
    }

    // Its hooks are a file's: one that throws crosses the entry's levels, as for a file.
    class Refusing : public Recorder
    {
    public:
        using Recorder::Recorder;
        // Throws in place of noting the event, so the error comes from the very first hook of the
        // unreadable entry.
        void OnScanStart(std::string&) override { throw ORVEX::Exception("Hook", "failed"); }
    };
    for (const unsigned int n : {1u, 8u})
    {
        SCOPED_TRACE(n);
        const std::size_t before = logged().size();
        Refusing scanner(lumserver.address(), Log);
        scanner.setConcurrency(n);
        EXPECT_THROW(scanner.scanPath(Dir.file("t")), ORVEX::Exception);
        const Strings lines = logged();
        // One line for each directory the exception passes through on its way out, and none for
        // the entry itself.
        EXPECT_EQ(Strings(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
                  Strings(levels, "3:Error: Hook : failed"));
    }
}

// One client runs four scans in a row: counts and records add up over them, while the elapsed time
// is replaced by each scan that ends.
TEST_F(Walk, ScansAccumulateAndTheElapsedTimeIsTheLasts)
{
    support::StandInServer& lumserver = server();
    const std::string a = file("a", support::testSignature());
    const std::string missing = Dir.file("missing");
    auto scanner = client();
    scanner->setElapsed(SENTINEL);
    scanner->scanPath("");
    EXPECT_TRUE(lumserver.requests().empty());
    // An empty path asks nothing, but it is still a scan that ended, so its time replaces the
    // marker.
    EXPECT_NE(scanner->elapsed(), SENTINEL);
    scanner->scanPath(a);
    scanner->scanPath(missing);
    scanner->scanPath(a);
    // The infected file, the missing one and the infected one again: a file scanned twice counts
    // twice, and so does its virus.
    EXPECT_EQ(scanner->getFileCount(), 3u);
    EXPECT_EQ(scanner->viruses(), 2u);
    EXPECT_EQ(scanner->virusRecords(), 2u);
    // A path that does not exist is still asked about, like a file.
    EXPECT_EQ(scanner->errorRecords(), 1u);
    // The missing path appears three times in a row because its error replies are tried again, up
    // to the limit of three attempts.
    EXPECT_EQ(lumserver.requests(), (Strings{"scan:" + a, "scan:" + missing, "scan:" + missing,
                                             "scan:" + missing, "scan:" + a}));
    EXPECT_LT(scanner->elapsed(), SENTINEL);
}

TEST_F(Walk, ASourcesPathsAreWalkedAsGivenAndOneThatNamesNothingIsToldNotAsked)
{
    support::StandInServer& lumserver = server();
    const std::string a = file("a");
    mkdir("d");
    const std::string inner = file("d/b");
    const std::string missing = Dir.file("missing");
    // A name below a regular file cannot exist; the system gives another error for it than for a
    // missing name, but it must be told as "no match" just the same.
    const std::string under = a + "/below";
    ASSERT_EQ(::symlink("nowhere", Dir.file("dangling").c_str()), 0);
    for (const unsigned int n : {1u, 4u})
    {
        SCOPED_TRACE(n);
        const std::size_t before = lumserver.requests().size();
        const std::size_t logs = logged().size();
        auto scanner = client();
        scanner->setConcurrency(n);
        // A dangling link names something: it is skipped, as links are.
        Strings paths{missing, a, under, Dir.file("d"), Dir.file("dangling")};
        std::size_t next = 0;
        scanner->scanPaths(
            [&](std::string& path)
            {
                // This form of source ends by returning false; the path is then left untouched.
                if (next == paths.size())
                    return false;
                path = paths[next++];
                return true;
            });
        // In flight the requests come in any order; the hooks see the walk's.
        Strings requests = lumserver.requests();
        // The server lives through both passes, so what the earlier one asked is cut off before
        // sorting.
        requests.erase(requests.begin(), requests.begin() + static_cast<long>(before));
        std::sort(requests.begin(), requests.end());
        EXPECT_EQ(requests, (Strings{"scan:" + a, "scan:" + inner}));
        Strings told;
        for (const std::string& event : scanner->events())
            if (event.rfind("start ", 0) == 0 || event.rfind("nomatch ", 0) == 0)
                told.push_back(event);
        // The unmatched paths keep their places between the files, also with four in flight. "d"
        // is not told itself, only the file in it.
        EXPECT_EQ(told, (Strings{"nomatch " + missing, "start " + a, "nomatch " + under,
                                 "start " + inner}));
        const Strings all = logged();
        EXPECT_EQ(Strings(all.begin() + static_cast<long>(logs), all.end()),
                  (Strings{"3:Error: No match: " + missing, "3:Error: No match: " + under}));
        EXPECT_EQ(scanner->getFileCount(), 2u);
        // A path without a match is logged but is neither a counted file nor an error record. This
        // differs from scanPath, which asks the server about a missing path and records the
        // failure.
        EXPECT_EQ(scanner->errorRecords(), 0u);
    }
}

TEST_F(Walk, AnErrorBelowADirectoryIsLoggedAtEveryLevelAndThrownOn)
{
    class FailingDeep : public Recorder
    {
    public:
        using Recorder::Recorder;
        void OnScanStart(std::string& path) override
        {
            // The slash after the name matters: the hook fails for the file inside "deep".
            if (path.find("/deep/") != std::string::npos)
                throw ORVEX::Exception("Hook", "failed");
            Recorder::OnScanStart(path);
        }
    };
    server();
    mkdir("t");
    mkdir("t/x");
    mkdir("t/x/deep");
    file("t/x/deep/f");
    FailingDeep scanner(Server->address(), Log);
    scanner.setElapsed(SENTINEL);
    EXPECT_THROW(scanner.scanPath(Dir.file("t")), ORVEX::Exception);
    // Three lines for the three directories the exception leaves: "deep", "x" and "t".
    EXPECT_EQ(logged(), Strings(3, "3:Error: Hook : failed"));
    // A scan ended by an exception does not write its elapsed time.
    EXPECT_EQ(scanner.elapsed(), SENTINEL);
    EXPECT_TRUE(Server->requests().empty());
}

// This form of the client keeps no totals of its own but counts in the caller's variables, so
// several clients can share them. The variables must outlive the clients.
TEST_F(Walk, TheSecondFormAddsToTheCallersCounters)
{
    server();
    const std::string a = file("a", support::testSignature());
    unsigned long files = 10;
    unsigned long viruses = 5;
    // This form depends on the Poco application object, and none exists yet, so the constructor
    // throws.
    EXPECT_THROW(ScanClient(Server->address(), files, viruses), Poco::NullPointerException);

    // The application is reference counted; the AutoPtr takes over the first reference and
    // releases it when the test ends.
    Poco::AutoPtr<Poco::Util::Application> application = new Poco::Util::Application;
    ScanClient first(Server->address(), files, viruses);
    ScanClient second(Server->address(), files, viruses);
    EXPECT_EQ(first.name(), "ScanClient");
    first.scanPath(a);
    second.scanPath(a);
    // Ten files before and one from each client make 12; five viruses before and two found make 7.
    EXPECT_EQ(files, 12u);
    EXPECT_EQ(viruses, 7u);
    EXPECT_EQ(second.getFileCount(), 12u);
    // The report takes its file total from the shared counter, hence 12, but its virus total from
    // this client's own records, hence 1 and not 7.
    EXPECT_NE(first.getReport().find("\n12 Files scanned.\n1 Viruses found.\n"), std::string::npos);
}

// The boot sector goes through the same hooks, retries and records as a file, under the name BOOT,
// but it is not counted as a file: files=0 stays even when a virus is counted.
TEST_F(Walk, TheBootSectorIsRecordedUnderItsOwnName)
{
    // Two findings in one reply, parted by a tab. The hooks get the reply whole; the report puts
    // each finding on an indented line of its own.
    const std::string infection = "E1: boot: Boot.Virus\tE2: boot: Other";
    const struct
    {
        std::string name;
        bool serve;
        Script script;
        Strings events;
        std::size_t requests;
        std::string records;
    } cases[] = {
        {"clean", true, Script(), {"start BOOT", "chunk OK", "done OK files=0 viruses=0"}, 1, ""},
        {"infected",
         true,
         Script().add("*", 0, ScriptAction::reply(infection)),
         {"start BOOT", "chunk " + infection, "virus BOOT " + infection + " files=0 viruses=0",
          "done " + infection + " files=0 viruses=1"},
         1,
         "========================================\nBOOT\n\tE1: boot: Boot.Virus\n\tE2: boot: "
         "Other\n"},
        {"no server",
         false,
         Script(),
         {"start BOOT", "done ERROR files=0 viruses=0"},
         0,
         "========================================\nBOOT\nERROR\n"},
        {"error then clean",
         true,
         Script().add("*", 1, ScriptAction::reply("ERROR")).add("*", 0, ScriptAction::reply("OK")),
         {"start BOOT", "chunk ERROR", "chunk OK", "done OK files=0 viruses=0"},
         2,
         ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Without this, the row that wants no server would reach the one left by the row before.
        Server.reset();
        if (c.serve)
            server(c.script);
        auto scanner = client();
        // A server that is away is waited for, as for a file: not here.
        scanner->setServerWait(Poco::Timespan(0));
        scanner->withoutRetryPause();
        scanner->scanBootSector();
        EXPECT_EQ(scanner->events(), c.events);
        // Compares only as much of the report's beginning as the expected record is long, since
        // the totals follow after it.
        EXPECT_EQ(scanner->getReport().substr(0, c.records.size()), c.records);
        EXPECT_EQ(scanner->getFileCount(), 0u);
        EXPECT_EQ(scanner->getFilepath(), "BOOT");
        if (c.serve)
        {
            EXPECT_EQ(Server->requests(), Strings(c.requests, "scanboot:0"));
        }
    }
    support::StandInServer& lumserver = server();
    auto scanner = client();
    scanner->setTriggerName("nightly");
    scanner->scanBootSector();
    // A trigger name goes in front of the request, parted by "#", just as it does for files.
    EXPECT_EQ(lumserver.requests(), Strings{"nightly#scanboot:0"});
    // After a file, the boot sector is the current object, and still not a file counted.
    auto after = client();
    after->scanPath(file("a"));
    after->scanBootSector();
    EXPECT_EQ(after->getFilepath(), "BOOT");
    EXPECT_EQ(after->getFileCount(), 1u);
    EXPECT_EQ(after->events().back(), "done OK files=1 viruses=0");
}

namespace
{

/// Writes down, at each file's last hook, its path and the identity the engine gives it.
class IdentityRecorder : public Recorder
{
public:
    using Recorder::Recorder;

    void OnScanDone(std::string& reply) override
    {
        // The identity belongs to the current file, so it is read inside the hook; with files in
        // flight it must be that of the file being reported, not of the one the walk has reached.
        const ScanEngine::FileIdentity seen = scannedIdentity();
        Seen.push_back(Filepath + " " + std::to_string(seen.Device) + ":" +
                       std::to_string(seen.Inode));
        Recorder::OnScanDone(reply);
    }

    std::vector<std::string> Seen;
};

std::string identity(const std::string& path)
{
    // Starts as zeros, so a path without a status gives 0:0 and not leftover memory.
    struct stat status = {};
    ::lstat(path.c_str(), &status);
    return path + " " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

} // namespace

TEST_F(Walk, TheHooksOfAFileKnowTheFileTheWalkSawAtEveryConcurrency)
{
    server();
    mkdir("t");
    mkdir("t/sub");
    for (const std::string name : {"t/a", "t/sub/b", "t/sub/c", "t/d"})
        file(name);
    for (const unsigned int n : {1u, 16u})
    {
        SCOPED_TRACE(n);
        IdentityRecorder client(Server->address(), Log);
        client.setConcurrency(n);
        client.scanPath(Dir.file("t"));
        std::vector<std::string> wanted;
        // The expected list follows the order in which the files were seen, because a listing has
        // no fixed order. The path is what stands before the first space, so the temporary path
        // may hold none. The size check below makes sure that the files were seen at all.
        for (const std::string& seen : client.Seen)
            wanted.push_back(identity(seen.substr(0, seen.find(' '))));
        EXPECT_EQ(client.Seen, wanted);
        EXPECT_EQ(client.Seen.size(), 4u);
        // A name the walk took no status of is no file it saw.
        client.scanBootSector();
        EXPECT_EQ(client.Seen.back(),
                  client.Seen.back().substr(0, client.Seen.back().find(' ')) + " 0:0");
        EXPECT_EQ(client.Seen.back(), "BOOT 0:0");
    }
}

namespace
{

/// Notes each file's class and attempts as its hooks see them, and the notices beside.
class OutcomeRecorder : public Recorder
{
public:
    using Recorder::Recorder;

    void OnVirusFound(std::string& path, std::string& reply) override
    {
        // Noted without the path: the class and attempts must already be known here, before the
        // file's last hook.
        Seen.push_back("virus " + outcome());
        Recorder::OnVirusFound(path, reply);
    }
    void OnScanDone(std::string& reply) override
    {
        Seen.push_back(Filepath + " " + outcome());
        Recorder::OnScanDone(reply);
    }
    void OnDirectoryExcluded(std::string& path) override { Seen.push_back("excluded " + path); }
    void OnOtherFileSystem(std::string& path) override { Seen.push_back("other " + path); }

    std::vector<std::string> Seen;

private:
    std::string outcome() const
    {
        // The class as a number, then the attempts: a file that was clean at its second try gives
        // the number of Clean and "/2".
        return std::to_string(static_cast<int>(lastClass())) + "/" + std::to_string(lastAttempts());
    }
};

} // namespace

TEST_F(Walk, TheHooksOfAFileKnowItsClassAndAttemptsAndAnExcludedDirectoryIsTold)
{
    mkdir("t");
    mkdir("t/x");
    const std::string clean = file("t/a");
    const std::string virus = file("t/b", support::testSignature());
    const std::string busy = file("t/c");
    const std::string broken = file("t/d");
    file("t/x/e");
    using Class = ScanEngine::Reply::Class;
    const auto number = [](Class kind) { return std::to_string(static_cast<int>(kind)); };
    for (const unsigned int n : {1u, 16u})
    {
        SCOPED_TRACE(n);
        // A new server for each pass, because the single "ERROR busy" is used up by the first
        // request that gets it.
        server(Script()
                   .add("scan:" + busy, 1, ScriptAction::reply("ERROR busy"))
                   .add("scan:" + broken, 0, ScriptAction::reply("ERROR")));
        OutcomeRecorder client(Server->address(), Log);
        client.withoutRetryPause();
        client.setConcurrency(n);
        client.addExcludePath(Dir.file("t/x"));
        client.scanPath(Dir.file("t"));
        std::vector<std::string> seen = client.Seen;
        // The listing's order is not fixed, so the notes are sorted; the paths, which begin with
        // "/", then come before "excluded" and "virus".
        std::sort(seen.begin(), seen.end());
        const std::string infected = number(Class::Infected) + "/1";
        // The busy file needs a second attempt and the broken one uses all three. The excluded
        // directory is told with a "/" at its end although it was added without one, and the file
        // inside it leaves no trace.
        EXPECT_EQ(seen, (Strings{clean + " " + number(Class::Clean) + "/1", virus + " " + infected,
                                 busy + " " + number(Class::Clean) + "/2",
                                 broken + " " + number(Class::Failed) + "/3",
                                 "excluded " + Dir.file("t/x") + "/", "virus " + infected}));
    }
}

TEST_F(Walk, ASettingChangedByAHookCountsFromTheNextWalkOnAtEveryConcurrency)
{
    mkdir("t");
    const std::string a = file("t/a");
    const std::string b = file("t/b");
    for (const unsigned int n : {1u, 4u})
    {
        SCOPED_TRACE(n);
        // Silent to the requests a hook's settings make: only a walk that takes them fails.
        support::StandInServer& lumserver =
            server(Script().add("late#scan:" + a, 0, ScriptAction::silent()));
        Retrigger client(lumserver.address(), Log);
        client.withoutRetryPause();
        client.setConcurrency(n);
        client.setTriggerName("early");
        client.scanPath(Dir.file("t"));
        // The hook of the first file has already set the tiny timeout, yet the second file is
        // answered: the walk goes on with the settings it began with.
        EXPECT_EQ(client.getErrorReport(), "");
        client.scanPath(a);
        // The server may hear the last attempt after the client gave up on it.
        ASSERT_TRUE(support::eventually([&] { return lumserver.requests().size() >= 5; }));
        Strings requests = lumserver.requests();
        // The first walk's two requests may come in either order, so only those are sorted. The
        // three of the second walk are attempts at one file and are alike: two and three make the
        // five waited for above.
        std::sort(requests.begin(), requests.begin() + 2);
        EXPECT_EQ(requests, (Strings{"early#scan:" + a, "early#scan:" + b, "late#scan:" + a,
                                     "late#scan:" + a, "late#scan:" + a}));
        EXPECT_NE(client.getErrorReport(), "");
    }
}

TEST_F(Walk, APathHoldingANulFailsUnaskedWhereverItEntersTheWalk)
{
    support::StandInServer& lumserver = server();
    mkdir("d");
    const std::string inner = file("d/f");
    // Cut at its NUL, the path would name the directory, to be walked again and again.
    const std::string held = Dir.file("d") + std::string(1, '\0') + "/x";
    const std::string reply = "ERROR: " + held + ": cannot access: a NUL byte in the path";
    const struct
    {
        // Each way into the walk is listed, since each could hand the path on without the check;
        // all of them must give the same events and record.
        const char* how;
        std::function<void(Recorder&)> scan;
    } ways[] = {
        {"scanPath", [&](Recorder& r) { r.scanPath(held); }},
        {"scanPaths of a list", [&](Recorder& r) { r.scanPaths(Strings{held}); }},
        {"scanPaths of a source",
         [&](Recorder& r)
         {
             Given source({held});
             r.scanPaths(source);
         }},
        {"scan", [&](Recorder& r) { r.scan(held); }},
    };
    for (const unsigned int n : {1u, 8u})
        for (const auto& way : ways)
        {
            SCOPED_TRACE(std::to_string(n) + " " + way.how);
            auto scanner = client();
            scanner->setConcurrency(n);
            way.scan(*scanner);
            EXPECT_EQ(scanner->events(),
                      (Strings{"start " + held, "done " + reply + " files=1 viruses=0"}));
            EXPECT_EQ(scanner->errorRecords(), 1u);
            EXPECT_NE(scanner->getReport().find("\n" + held + "\n" + reply + "\n"),
                      std::string::npos);
            EXPECT_TRUE(lumserver.requests().empty());
        }
    // In its place among the files in flight, and the walk goes on.
    auto scanner = client();
    scanner->setConcurrency(8);
    // The same good file stands on both sides, to show that the failed path keeps its place and
    // does not end the walk. It is counted too, so the last file reports files=3.
    scanner->scanPaths(Strings{inner, held, inner});
    EXPECT_EQ(startsAndEnds(scanner->events()),
              (Strings{"start " + inner, "done OK files=1 viruses=0", "start " + held,
                       "done " + reply + " files=2 viruses=0", "start " + inner,
                       "done OK files=3 viruses=0"}));
}

TEST_F(Walk, FilesAnsweredWhileASourceIsSilentAreReportedMeanwhile)
{
    server();
    const std::string a = file("a");
    const std::string b = file("b");
    for (const unsigned int n : {1u, 8u})
    {
        SCOPED_TRACE(n);
        auto scanner = client();
        scanner->setConcurrency(n);
        // Atomic because two threads are at work: the source is held inside next() while the hooks
        // of the first file have to run elsewhere.
        std::atomic<bool> heardBeforeTheNext{false};
        // The second path comes only once the first file is reported.
        Given source({a, b},
                     [&](std::size_t next)
                     {
                         // At index 1 the first path has been given and the second is held back
                         // until two events are there, the start and done of "a". If the walk
                         // reported only after getting the next path, this wait would run out and
                         // leave the flag false.
                         if (next == 1)
                             heardBeforeTheNext = support::eventually(
                                 [&] { return startsAndEnds(scanner->events()).size() == 2; });
                     });
        scanner->scanPaths(source);
        EXPECT_TRUE(heardBeforeTheNext);
        EXPECT_EQ(startsAndEnds(scanner->events()),
                  (Strings{"start " + a, "done OK files=1 viruses=0", "start " + b,
                           "done OK files=2 viruses=0"}));
    }
}

TEST_F(Walk, WhatASourceThrowsComesAfterEveryFileBeforeItIsReported)
{
    // Slow answers: with files in flight, the source fails before they are answered.
    server(Script().add("*", 0, ScriptAction::chunks(std::chrono::milliseconds(50), {"", "OK"})));
    mkdir("d");
    file("d/a");
    file("d/b");
    const Strings paths{Dir.file("d"), file("c")};
    // What the same paths give when the source does not fail, in the listing's order.
    auto whole = client();
    // The expected events are recorded from a source that ends normally, as the order of the two
    // files in "d" is the listing's and cannot be written down beforehand.
    Given unbroken(paths);
    whole->scanPaths(unbroken);
    const Strings expected = startsAndEnds(whole->events());
    // Three files, each with a start and a done. This also keeps the comparisons below from
    // passing on empty lists.
    ASSERT_EQ(expected.size(), 6u);
    for (const unsigned int n : {1u, 8u})
    {
        SCOPED_TRACE(n);
        auto scanner = client();
        scanner->setConcurrency(n);
        Given source(paths, {}, true);
        // The source's own exception type must come through, and the events after it must be
        // complete: files already in flight are waited for and reported before the walk throws.
        EXPECT_THROW(scanner->scanPaths(source), std::runtime_error);
        EXPECT_EQ(startsAndEnds(scanner->events()), expected);

        auto called = client();
        called->setConcurrency(n);
        Given asked(paths, {}, true);
        // The same failing source behind a function, since scanPaths takes both forms and both
        // must hold the exception back until the files are told.
        EXPECT_THROW(called->scanPaths([&](std::string& path) { return asked.next(path); }),
                     std::runtime_error);
        EXPECT_EQ(startsAndEnds(called->events()), expected);
    }
}
