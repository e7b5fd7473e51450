#include "scanclient/InFlight.h"

#include "Engine.h"
#include "Unlistable.h"

#include "qztools/Exception"
#include "scanclient/ExchangePool.h"
#include "scanclient/Reporter.h"
#include "scanclient/Walk.h"
#include "support/Eventually.h"
#include "support/SummaryText.h"
#include "support/TestContent.h"

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using support::Script;
using support::ScriptAction;
using support::withoutTime;
using namespace std::chrono_literals;

namespace
{

/// Everything a caller can see of one scan.
struct Seen
{
    Strings events;
    Strings logged;
    Strings requests; ///< sorted: the order of arrival is the servers', not the caller's
    std::string report;
    std::string xml;
    unsigned long files = 0;
    std::string failure; ///< what the scan threw, if anything
};

bool operator==(const Seen& a, const Seen& b)
{
    return a.events == b.events && a.logged == b.logged && a.requests == b.requests &&
           a.report == b.report && a.xml == b.xml && a.files == b.files && a.failure == b.failure;
}

void PrintTo(const Seen& seen, std::ostream* out)
{
    *out << "\nevents:";
    for (const std::string& event : seen.events)
        *out << "\n  " << event;
    *out << "\nlogged:";
    for (const std::string& line : seen.logged)
        *out << "\n  " << line;
    *out << "\nrequests: " << seen.requests.size() << "\nfiles: " << seen.files
         << "\nfailure: " << seen.failure << "\nreport:\n"
         << seen.report;
}

/// A recording client whose hooks can be made to change or refuse what they are given.
class Hooked : public Recorder
{
public:
    using Recorder::Recorder;

    std::function<void(std::string&)> onStart;
    std::function<void(std::string&)> onResponse;
    std::function<void(std::string&)> onDone;

    void OnScanStart(std::string& path) override
    {
        Recorder::OnScanStart(path);
        if (onStart)
            onStart(path);
    }
    void OnResponse(std::string& chunk) override
    {
        Recorder::OnResponse(chunk);
        if (onResponse)
            onResponse(chunk);
    }
    void OnScanDone(std::string& reply) override
    {
        Recorder::OnScanDone(reply);
        if (onDone)
            onDone(reply);
    }
};

class InFlight : public Engine
{
protected:
    /// The tree: files and directories three levels deep, one infected file, one excluded
    /// directory, and files before and after each directory in the listing.
    void tree()
    {
        mkdir("t");
        mkdir("t/a");
        mkdir("t/a/deep");
        mkdir("t/skip");
        mkdir("t/b");
        for (const std::string directory : {"t/", "t/a/", "t/a/deep/", "t/b/"})
            for (int i = 0; i < 6; ++i)
                Files.push_back(directory + "f" + std::to_string(i));
        Files.push_back("t/other");
        for (const std::string& name : Files)
            file(name);
        file("t/a/virus", support::testSignature());
        Files.push_back("t/a/virus");
        file("t/skip/f");
        // Excluded directories among the files of every level, wherever the listing puts them.
        for (const std::string directory : {"t/", "t/a/", "t/b/"})
            for (int i = 0; i < 3; ++i)
            {
                Excluded.push_back(mkdir(directory + "x" + std::to_string(i)));
                file(directory + "x" + std::to_string(i) + "/f");
            }
    }

    /// One scan with n files in flight against a fresh server, seen from outside.
    Seen scan(unsigned int n, const Script& script, const std::function<void(Hooked&)>& setUp = {},
              const Strings& paths = {})
    {
        server(script);
        return scanAgain(n, setUp, paths);
    }

    /// The same against the server there is.
    Seen scanAgain(unsigned int n, const std::function<void(Hooked&)>& setUp = {},
                   const Strings& paths = {})
    {
        Poco::Logger& log = Poco::Logger::get(Log.name() + "." + std::to_string(n));
        Poco::AutoPtr<CaptureChannel> channel(new CaptureChannel);
        log.setChannel(channel);
        log.setLevel(Poco::Message::PRIO_DEBUG);
        Hooked client(Server ? Server->address() : Dir.file("nobody.sock"), log);
        client.setConcurrency(n);
        client.addExcludePath(Dir.file("t/skip"));
        for (const std::string& directory : Excluded)
            client.addExcludePath(directory);
        client.setTriggerName("job");
        client.withoutRetryPause();
        if (setUp)
            setUp(client);
        Seen seen;
        try
        {
            client.scanPaths(paths.empty() ? Strings{Dir.file("t")} : paths);
        }
        catch (const ORVEX::Exception& e)
        {
            seen.failure = e.displayText();
        }
        catch (const Poco::Exception& e)
        {
            seen.failure = e.displayText();
        }
        seen.events = client.events();
        seen.logged = channel->messages();
        seen.requests = Server ? Server->requests() : Strings();
        std::sort(seen.requests.begin(), seen.requests.end());
        seen.report = withoutTime(client.getReport());
        seen.xml = client.getXML();
        seen.files = client.getFileCount();
        return seen;
    }

    std::string request(const std::string& name) const { return "job#scan:" + Dir.file(name); }

    Strings Files;
    Strings Excluded;

    Script droppedOnce(const Strings& names) const
    {
        Script script;
        for (const std::string& name : names)
            script.add(request(name), 1, ScriptAction::drop());
        return script;
    }
};

} // namespace

TEST_F(InFlight, EverythingACallerSeesIsWhatOneAtATimeGives)
{
    tree();
    const struct
    {
        std::string name;
        Script script;
    } cases[] = {
        {"clean and infected", Script()},
        {"an error, then clean",
         Script()
             .add(request("t/f1"), 1, ScriptAction::reply("ERROR busy"))
             .add(request("t/a/deep/f2"), 1, ScriptAction::reply("ERROR busy"))},
        {"three errors", Script().add(request("t/a/f3"), 0, ScriptAction::reply("ERROR: broken"))},
        {"empty replies", Script()
                              .add(request("t/b/f0"), 0, ScriptAction::close())
                              .add(request("t/f4"), 1, ScriptAction::close())},
        {"chunked replies",
         Script()
             .add(request("t/f2"), 0, ScriptAction::chunks(30ms, {"standin: ", "x", ": Virus"}))
             .add(request("t/a/f1"), 0, ScriptAction::chunks(30ms, {"E", "RROR", " late"}))},
        {"a reset", Script().add(request("t/a/f0"), 1, ScriptAction::reset("partial"))},
        // Their failures are logged where the exclusions' notices fall between them.
        {"every file dropped once", droppedOnce(Files)},
        {"a slow first file and fast later ones",
         Script().add(request("t/f0"), 0, ScriptAction::chunks(300ms, {"O", "K"}))},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Seen one = scan(1, c.script);
        EXPECT_EQ(scan(8, c.script), one);
        EXPECT_EQ(one.files, 26u);
    }
}

TEST_F(InFlight, FilesRunOnFromOnePathIntoTheNext)
{
    tree();
    // Several paths of one call, a file among them, as the command line's matches come.
    const Strings paths = {Dir.file("t/a"), Dir.file("t/f0"), Dir.file("t/skip"), Dir.file("t/b")};
    const Script script = Script().add(request("t/a/f5"), 1, ScriptAction::reply("ERROR"));
    EXPECT_EQ(scan(8, script, {}, paths), scan(1, script, {}, paths));
}

TEST_F(InFlight, HooksThatChangeOrRefuseARepliesAreHeardAsOneAtATimeHearsThem)
{
    tree();
    const std::string infected = Dir.file("t/a/virus");
    const Strings moved = {request("t/f1"), request("t/a/f1"), request("t/a/deep/f1"),
                           request("t/b/f1")};
    const struct
    {
        std::string name;
        std::function<void(Hooked&)> setUp;
        /// Requests made with files in flight beyond those of one at a time.
        Strings extra;
    } cases[] = {
        // The request that counts is the one for the path the hook leaves; in flight, the
        // file was asked about once before the hook ran.
        {"a path changed before the request",
         [infected](Hooked& client)
         {
             client.onStart = [infected](std::string& path)
             {
                 if (path.size() > 3 && path.compare(path.size() - 3, 3, "/f1") == 0)
                     path = infected;
             };
         },
         moved},
        // The hook's reply is an error: one at a time asks again, so files in flight must too.
        {"a chunk made an error",
         [](Hooked& client)
         {
             client.onResponse = [n = 0](std::string& chunk) mutable
             {
                 if (chunk == "OK" && ++n % 5 == 0)
                     chunk = "ERROR from the hook";
             };
         },
         {}},
        {"a chunk refused",
         [](Hooked& client)
         {
             client.onResponse = [n = 0](std::string& chunk) mutable
             {
                 if (chunk == "OK" && ++n % 7 == 0)
                     throw Poco::IOException("hook");
             };
         },
         {}},
        // A hook that ends the walk: the error lines of the file's own levels, the exception
        // for the caller, and nothing of the files after it.
        {"a file's last hook throws",
         [infected](Hooked& client)
         {
             client.onDone = [&client, infected](std::string&)
             {
                 if (client.getFilepath() == infected)
                     throw ORVEX::Exception("Hook", "failed");
             };
         },
         {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Seen one = scan(1, Script(), c.setUp);
        Seen many = scan(8, Script(), c.setUp);
        if (!c.extra.empty())
        {
            Strings expected = one.requests;
            expected.insert(expected.end(), c.extra.begin(), c.extra.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(many.requests, expected);
            many.requests = one.requests;
        }
        if (!one.failure.empty())
        {
            // The files after it were asked about, but are not reported.
            EXPECT_GE(many.requests.size(), one.requests.size());
            many.requests = one.requests;
        }
        EXPECT_EQ(many, one);
    }
}

TEST_F(InFlight, AListingThatFailsInMidWalkEndsItAfterTheFilesBeforeIt)
{
    tree();
    // The listing is opened by the directory's name without its trailing "/".
    const std::string failing = Dir.file("t/a/deep");
    // A scan time: the files before the failure are still under way when it comes, and are
    // reported once answered, as one at a time waits for each.
    const auto slowScan = [this](unsigned int n)
    {
        support::ServerOptions options;
        options.delay = 100ms;
        options.workers = 8;
        Server.reset();
        Server = std::make_unique<support::StandInServer>(Dir.file("lum.sock"), Script(), options);
        return scanAgain(n);
    };
    const Unlistable broken(failing, EIO);
    const Seen one = slowScan(1);
    const Seen four = slowScan(4);
    EXPECT_EQ(four, one);
    ASSERT_FALSE(one.failure.empty());
    // One line for each level from the failing directory up to the start.
    EXPECT_EQ(std::count(one.logged.begin(), one.logged.end(), "3:Error: " + one.failure), 3);
    EXPECT_GT(one.files, 0u);
}

TEST_F(InFlight, AListingRefusedForItsPermissionsIsSkippedAsAnUnreadableDirectory)
{
    tree();
    // The directory passed its read test; its permissions changed before it was listed.
    const std::string closed = Dir.file("t/a/deep");
    for (const int error : {EACCES, EPERM})
        for (const unsigned int open : {ScanEngine::Walk::LISTINGS_OPEN, 0u})
        {
            SCOPED_TRACE(std::to_string(error) + " " + std::to_string(open));
            const Unlistable refused(closed, error);
            const auto setUp = [open](Hooked& client) { client.listingsOpen(open); };
            const Seen one = scan(1, Script(), setUp);
            EXPECT_EQ(scan(8, Script(), setUp), one);
            EXPECT_EQ(one.failure, "");
            EXPECT_EQ(one.files, 20u);
            EXPECT_EQ(std::count(one.logged.begin(), one.logged.end(),
                                 "6:ScanClient: cannot read:" + closed),
                      1);
            EXPECT_EQ(std::count(one.events.begin(), one.events.end(), "skipped " + closed), 1);
        }
}

TEST_F(InFlight, ASocketTheSystemRefusesEndsTheWalkAtItsOwnLevels)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's runtime needs descriptors of its own and reports false errors without.
    GTEST_SKIP() << "not under a sanitizer";
#endif
    // The walk holds the listing open while the first file's exchange is made, so no socket
    // gets the last descriptor. Files in flight are capped to what the limit leaves: none,
    // so that n = 8 meets the refusal as one at a time, after one line saying so.
    mkdir("many");
    for (int i = 0; i < 12; ++i)
        file("many/f" + std::to_string(i));
    // No server: its threads could take a descriptor of this process at any moment.
    Server.reset();
    const auto refused = [this](unsigned int n)
    {
        // One descriptor left: the listing takes it, and every file's socket is refused.
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        ::rlimit saved{};
        ::getrlimit(RLIMIT_NOFILE, &saved);
        ::rlimit one = saved;
        one.rlim_cur = static_cast<rlim_t>(lowestFree) + 1;
        ::setrlimit(RLIMIT_NOFILE, &one);
        Seen seen = scanAgain(n, {}, {Dir.file("many")});
        ::setrlimit(RLIMIT_NOFILE, &saved);
        return seen;
    };
    const Seen one = refused(1);
    Seen capped = refused(8);
    ASSERT_FALSE(capped.logged.empty());
    EXPECT_TRUE(std::regex_match(
        capped.logged.front(),
        std::regex("6:ScanClient: 1 files in flight instead of 8: the descriptor limit is [0-9]+")))
        << capped.logged.front();
    capped.logged.erase(capped.logged.begin());
    EXPECT_EQ(capped, one);
    EXPECT_NE(one.failure.find("cannot create Socket"), std::string::npos) << one.failure;
    EXPECT_EQ(std::count(one.logged.begin(), one.logged.end(), "3:Error: " + one.failure), 1);
    EXPECT_EQ(one.logged.back(), "3:Error: " + one.failure);
    EXPECT_EQ(one.events.size(), 1u);
}

TEST_F(InFlight, OnlyAScanTimeOverlapsAndOneAtATimeNeverDoes)
{
    tree();
    for (const unsigned int n : {1u, 8u})
    {
        support::ServerOptions options;
        options.delay = 20ms;
        options.workers = 8;
        Server.reset();
        Server = std::make_unique<support::StandInServer>(Dir.file("lum.sock"), Script(), options);
        Recorder client(Server->address(), Log);
        client.setConcurrency(n);
        client.scanPath(Dir.file("t/a"));
        EXPECT_EQ(client.getFileCount(), 16u);
        if (n == 1)
            EXPECT_EQ(Server->peakConnections(), 1u);
        else
            EXPECT_GT(Server->peakConnections(), 1u);
    }
}

TEST_F(InFlight, AFileWaitingForItsRetryHoldsOnlyItself)
{
    mkdir("r");
    mkdir("r/many");
    file("r/first");
    for (int i = 0; i < 40; ++i)
        file("r/many/f" + std::to_string(i));
    // The first file is answered with an error once: its second attempt comes 500 ms later.
    server(Script().add(request("r/first"), 1, ScriptAction::reply("ERROR busy")));
    Hooked client(Server->address(), Log);
    client.setConcurrency(2);
    client.setTriggerName("job");
    client.scanPaths({Dir.file("r/first"), Dir.file("r/many")});
    EXPECT_EQ(client.getFileCount(), 41u);
    // Meanwhile the other files go on, far more of them than are in flight.
    const Strings requests = Server->requests();
    const auto first = std::find(requests.begin(), requests.end(), request("r/first"));
    const auto again = std::find(std::next(first), requests.end(), request("r/first"));
    ASSERT_NE(again, requests.end());
    EXPECT_GE(std::distance(first, again), 20);
    // And the order of the reports is the walk's.
    EXPECT_EQ(client.events().front(), "start " + Dir.file("r/first"));
}

TEST_F(InFlight, AHookThatThrowsEndsTheWalkAtOnceWhateverIsUnderWay)
{
    mkdir("p");
    mkdir("p/silent");
    file("p/answered");
    for (int i = 0; i < 6; ++i)
        file("p/silent/f" + std::to_string(i));
    // The hook of a file answered throws while the files after it wait for a silent server.
    server(Script()
               .add(request("p/answered"), 0, ScriptAction::reply("OK"))
               .add("*", 0, ScriptAction::silent()));
    Hooked client(Server->address(), Log);
    client.setConcurrency(8);
    client.setTriggerName("job");
    client.setResponseTimeout(Poco::Timespan(120, 0));
    client.onDone = [](std::string&) { throw ORVEX::Exception("Hook", "failed"); };
    const auto start = std::chrono::steady_clock::now();
    std::string failure;
    try
    {
        client.scanPaths({Dir.file("p/answered"), Dir.file("p/silent")});
    }
    catch (const ORVEX::Exception& e)
    {
        failure = e.displayText();
    }
    // Far below the silence bound: the exchanges under way were shut down.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_EQ(failure, "Hook : failed");
    // No file waiting for the server is reported.
    for (const std::string& event : client.events())
        EXPECT_EQ(event.find("/p/silent/"), std::string::npos) << event;
}

namespace
{

/// Reports nothing but how many requests the server had received when each file came to be
/// reported.
class Tally : public ScanEngine::Reporter
{
public:
    explicit Tally(const support::StandInServer& server) : Server(server) {}

    void askNow(std::string, ScanEngine::FileIdentity) override {}
    void report(ScanEngine::FileJob& file, ScanEngine::ExchangePool&) override
    {
        Asked[file.Path] = Server.requests().size();
    }
    void notice(const ScanEngine::Notice&) override {}
    std::string request(const std::string& path) const override { return "scan:" + path; }

    std::map<std::string, std::size_t> Asked;

private:
    const support::StandInServer& Server;
};

} // namespace

TEST_F(InFlight, TheLimitsOfHeldFilesAndBytesBoundWhatIsStarted)
{
    mkdir("l");
    const std::string slow = file("l/slow");
    Strings others;
    for (int i = 0; i < 40; ++i)
        others.push_back(file("l/f" + std::to_string(i)));
    // The first file's reply comes in two parts, the second long after; the others are
    // answered soon, but only once the first part is there.
    server(Script()
               .add("scan:" + slow, 0, ScriptAction::chunks(400ms, {std::string(1000, 'A'), "."}))
               .add("*", 0, ScriptAction::chunks(50ms, {"", "OK"})));
    using Limits = ScanEngine::InFlight::Limits;
    const struct
    {
        std::string name;
        Limits limits;
        std::size_t most;
    } cases[] = {
        // No more files started than may be held.
        {"three files", {3, Limits().Bytes}, 3},
        // The bytes of a reply still arriving count: once the first part is there, nothing
        // more is started until the file is reported.
        {"a hundred bytes", {Limits().Files, 100}, 8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::size_t before = Server->requests().size();
        Tally tally(*Server);
        ScanEngine::ExchangeBounds bounds;
        bounds.Silence = Poco::Timespan(60, 0);
        ScanEngine::InFlight flight(tally, Server->address(), bounds, 8,
                                    std::chrono::milliseconds(0), c.limits);
        flight.file(slow, 0, {});
        for (const std::string& path : others)
            flight.file(path, 0, {});
        flight.settle();
        EXPECT_LE(tally.Asked[slow] - before, c.most);
        EXPECT_EQ(tally.Asked.size(), others.size() + 1);
    }
}

namespace
{

/// Reports the size of each file's last attempt, heard through the pool.
class Sizes : public ScanEngine::Reporter
{
public:
    void askNow(std::string, ScanEngine::FileIdentity) override {}
    void report(ScanEngine::FileJob& file, ScanEngine::ExchangePool& pool) override
    {
        std::size_t index = 0;
        while (const std::optional<ScanEngine::Attempt> made = pool.take(file, index++))
            Replies[file.Path] = made->Chunks.bytes();
        Attempts[file.Path] = index - 1;
    }
    void notice(const ScanEngine::Notice&) override {}
    std::string request(const std::string& path) const override { return "scan:" + path; }

    std::map<std::string, std::size_t> Replies;
    std::map<std::string, std::size_t> Attempts;
};

} // namespace

TEST_F(InFlight, ReadingStopsAtTheBoundOfHeldBytesYetTheOldestFileAlwaysGoesOn)
{
    mkdir("r");
    const unsigned int JOBS[] = {8, 16};
    Strings others;
    for (int i = 0; i < 40; ++i)
        others.push_back(file("r/f" + std::to_string(i)));
    constexpr std::size_t REPLY = std::size_t{1} << 20;
    const std::string big(REPLY, 'A');
    // The first file is asked again after a pause; meanwhile the others' replies come, fill
    // the bound and hold every place, so that only a place kept for it lets it go on.
    Script script;
    for (const unsigned int n : JOBS)
    {
        const std::string first = Dir.file("r/first" + std::to_string(n));
        script.add("scan:" + first, 1, ScriptAction::close())
            .add("scan:" + first, 0, ScriptAction::big(REPLY));
    }
    server(script.add("*", 0, ScriptAction::chunks(300ms, {"", big})));
    constexpr std::size_t BOUND = 256 * 1024;
    // What one read may take past the bound, generously: the socket reads in 160 KiB.
    constexpr std::size_t READ = 256 * 1024;
    for (const unsigned int n : JOBS)
    {
        SCOPED_TRACE("n = " + std::to_string(n));
        const std::string first = file("r/first" + std::to_string(n));
        Sizes sizes;
        ScanEngine::ExchangeBounds bounds;
        bounds.Silence = Poco::Timespan(60, 0);
        ScanEngine::InFlight::Limits limits;
        limits.Bytes = BOUND;
        ScanEngine::InFlight flight(sizes, Server->address(), bounds, n, 500ms, limits);
        flight.file(first, 0, {});
        for (const std::string& path : others)
            flight.file(path, 0, {});
        flight.settle();
        EXPECT_EQ(sizes.Attempts[first], 2u);
        ASSERT_EQ(sizes.Replies.size(), others.size() + 1);
        for (const auto& [path, bytes] : sizes.Replies)
            EXPECT_EQ(bytes, REPLY) << path;
        // Past the bound only one read of each exchange, and the oldest file's whole reply.
        EXPECT_LE(flight.mostHeldBytes(), BOUND + (n + 1) * READ + REPLY);
    }
}

TEST(Concurrency, TakesOneTo256)
{
    Recorder client("/nowhere", Poco::Logger::get("Concurrency"));
    EXPECT_EQ(client.getConcurrency(), 1u);
    for (const unsigned int n : {0u, 257u})
        EXPECT_THROW(client.setConcurrency(n), Poco::InvalidArgumentException);
    client.setConcurrency(256);
    EXPECT_EQ(client.getConcurrency(), 256u);
}

namespace
{

/// A task over a tree of slow files with four in flight.
class InFlightTask : public TaskEngine
{
protected:
    static constexpr int FILES = 40;

    InFlightTask() : TaskEngine(FILES, true) { Scanner->setConcurrency(4); }

    /// Every file the server was asked about is reported once, and no file twice.
    void expectEveryRequestReportedOnce()
    {
        std::multiset<std::string> started;
        std::size_t done = 0;
        for (const std::string& event : Scanner->events())
        {
            if (event.rfind("start ", 0) == 0)
                started.insert("scan:" + event.substr(6));
            done += event.rfind("done ", 0) == 0 ? 1 : 0;
        }
        const Strings requests = Server->requests();
        EXPECT_EQ(started, std::multiset<std::string>(requests.begin(), requests.end()));
        EXPECT_EQ(done, started.size());
        EXPECT_EQ(Scanner->getFileCount(), started.size());
    }
};

} // namespace

TEST_F(InFlightTask, CancelReportsEveryFileStartedAndStartsNoMore)
{
    start();
    ASSERT_TRUE(Server->waitForRequests(6, 60s));
    Scanner->cancel();
    ASSERT_TRUE(finished());
    const std::size_t asked = Server->requests().size();
    EXPECT_LT(asked, static_cast<std::size_t>(FILES));
    expectEveryRequestReportedOnce();
    EXPECT_EQ(Scanner->events().back(), "job done");
    // The task ended with its walk, the exchange threads with it: nothing more is asked.
    EXPECT_EQ(Server->requests().size(), asked);
}

TEST_F(InFlightTask, PauseReportsEveryFileStartedBeforeItWaits)
{
    start();
    ASSERT_TRUE(Server->waitForRequests(6, 60s));
    Scanner->pause();
    // Paused: the files in flight are finished and reported, and nothing more is asked.
    ASSERT_TRUE(support::eventually([&] { return Scanner->waitsPaused(); }));
    const std::size_t held = Server->requests().size();
    EXPECT_LT(held, static_cast<std::size_t>(FILES));
    std::size_t reported = 0;
    for (const std::string& event : Scanner->events())
        reported += event.rfind("done ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(reported, held);
    Scanner->resume();
    ASSERT_TRUE(finished());
    EXPECT_EQ(Scanner->getFileCount(), static_cast<unsigned long>(FILES));
    expectEveryRequestReportedOnce();
}
