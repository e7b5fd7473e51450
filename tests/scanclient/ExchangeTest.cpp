#include "Engine.h"

#include "qztools/Exception"

#include <Poco/Exception.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>
#include <system_error>
#include <thread>

using support::Script;
using support::ScriptAction;
using Exchange = Engine;
using namespace std::chrono_literals;

namespace
{

// Lets each case choose what the response hook throws. Throw has to be set before a request is
// sent, because calling an empty std::function raises std::bad_function_call instead.
class Throwing : public Recorder
{
public:
    using Recorder::Recorder;
    std::function<void()> Throw;
    void OnResponse(std::string& chunk) override
    {
        // Recording comes first, so the chunk is among the events even though the hook then fails.
        Recorder::OnResponse(chunk);
        Throw();
    }
};

} // namespace

TEST_F(Exchange, TheReplyIsEveryChunkInArrivalOrder)
{
    // The 100 ms between chunks keeps them apart on the socket, so that each is heard on its own.
    server(Script()
               .add("three", 0, ScriptAction::chunks(100ms, {"one ", "two ", "three"}))
               .add("nothing", 0, ScriptAction::close()));
    auto scanner = client();
    EXPECT_EQ(scanner->sendRequest("three"), "one two three");
    EXPECT_EQ(scanner->events(), (Strings{"chunk one ", "chunk two ", "chunk three"}));
    EXPECT_EQ(scanner->sendRequest("nothing"), "");
    // Still the three events of the first request: a connection closed without a byte gives an
    // empty reply, no hook call and no log line.
    EXPECT_EQ(scanner->events().size(), 3u);
    EXPECT_TRUE(logged().empty());
}

TEST_F(Exchange, TheRequestTravelsAsItsBytesAlone)
{
    support::StandInServer& lumserver = server(Script().add("*", 0, ScriptAction::reply("OK")));
    auto scanner = client();
    // The explicit length of 6 keeps the bytes after the NUL; without it the string would end at
    // "raw".
    const std::string raw("raw\0\n\xff", 6);
    scanner->sendRequest(raw);
    const std::string x = file("x");
    scanner->scanPath(x);
    scanner->setTriggerName("daily");
    scanner->scanPath(x);
    // An empty trigger name takes away the "#" along with the name, so the third scan request
    // equals the first.
    scanner->setTriggerName("");
    scanner->scanPath(x);
    EXPECT_EQ(lumserver.requests(), (Strings{raw, "scan:" + x, "daily#scan:" + x, "scan:" + x}));
}

TEST_F(Exchange, AFailedExchangeIsLoggedAndReadsERROR)
{
    // Nothing ever listens at this path, hence errno 2 (ENOENT) in the expected line.
    const std::string missing = Dir.file("nobody.sock");
    const struct
    {
        std::string name;
        std::string address;
        std::string message;
    } cases[] = {
        {"no server", missing,
         "7:sendRequest : SocketConnectingException : error while connecting " + missing +
             " errno:2"},
        {"a path with a colon is TCP", Dir.file("a:b"),
         "7:sendRequest : SocketConnectingException : error while connecting " + Dir.file("a:b") +
             " errno:22"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new channel for each case, so that the exact comparison below sees this case's line
        // alone.
        Channel = new CaptureChannel;
        Log.setChannel(Channel);
        Recorder scanner(c.address, Log);
        EXPECT_EQ(scanner.sendRequest("version"), "ERROR");
        EXPECT_EQ(logged(), Strings{c.message});
        EXPECT_TRUE(scanner.events().empty());
    }
}

TEST_F(Exchange, AThrowingResponseHookFailsTheExchangeAndClosesTheSocket)
{
    server(Script().add("*", 0, ScriptAction::chunks(50ms, {"a", "b"})));
    Throwing scanner(Server->address(), Log);
    const struct
    {
        std::function<void()> raise;
        std::string message;
    } cases[] = {
        {[] { throw Poco::IOException("hook"); }, "7:sendRequest : I/O error: hook"},
        {[] { throw ORVEX::Exception("Hook", "failed"); }, "7:sendRequest : Hook : failed"},
        // A standard exception says what happened, out of memory included.
        {[] { throw std::bad_alloc(); }, "7:sendRequest : std::bad_alloc"},
        {[] { throw std::system_error(EMFILE, std::generic_category(), "thread"); },
         "7:sendRequest : thread: " + std::string(std::strerror(EMFILE))},
        // A standard exception says what happened, out of memory included.
        {[] { throw std::bad_alloc(); }, "7:sendRequest : std::bad_alloc"},
        {[] { throw std::system_error(EMFILE, std::generic_category(), "thread"); },
         "7:sendRequest : thread: " + std::string(std::strerror(EMFILE))},
        {[] { throw 42; }, "7:sendRequest : unknown Exception "},
    };
    // Counted once the server and the client exist, so that only descriptors left over from the
    // exchanges can make a difference.
    const std::size_t before = openDescriptors();
    for (const auto& c : cases)
    {
        scanner.Throw = c.raise;
        EXPECT_EQ(scanner.sendRequest("x"), "ERROR");
        // The channel is shared by all cases and its lines pile up, so only the newest belongs to
        // this one.
        EXPECT_EQ(logged().back(), c.message);
    }
    // The server side lets go of its ends a moment later; a leak on our side never would.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Ends as soon as the count is back or after 30 s; the check that follows tells the two apart.
    while (openDescriptors() != before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(openDescriptors(), before);
    // One "chunk a" for each case: the hook throws on the first chunk, so "b" is never heard.
    EXPECT_EQ(scanner.events(), Strings(std::size(cases), "chunk a"));
}

TEST_F(Exchange, ASilentServerFailsTheExchangeAfterTheBound)
{
    server(Script().add("*", 0, ScriptAction::silent()));
    auto scanner = client();
    EXPECT_EQ(scanner->getResponseTimeout(), Poco::Timespan(300, 0));
    // Timespan takes seconds and microseconds, so this is 200 ms in place of the default 300 s.
    // Error 11 is EAGAIN, which a read gives on Linux when its receive timeout runs out.
    scanner->setResponseTimeout(Poco::Timespan(0, 200000));
    EXPECT_EQ(scanner->sendRequest("x"), "ERROR");
    EXPECT_EQ(logged(), Strings{"7:sendRequest : ESocketRead : error while reading (11 : "
                                "Resource temporarily unavailable)"});
}

TEST_F(Exchange, AnExchangeKeepsItsBoundsOfSizeAndTime)
{
    using namespace std::chrono_literals;
    // Forty bytes 50 ms apart take about 2 s. No gap comes near the 300 ms silence bound, so only
    // the limit on the whole exchange, 600 ms, can end it.
    const std::vector<std::string> trickle(40, "x");
    const struct
    {
        std::string name;
        ScriptAction action;
        std::string reply;
        std::string logged;
    } cases[] = {
        {"a reply at the bound", ScriptAction::big(1000), std::string(1000, 'A'), ""},
        {"a reply past the bound", ScriptAction::big(1001), "ERROR: reply longer than 1000 bytes",
         "7:sendRequest : reply longer than 1000 bytes"},
        {"a byte every 50 ms past twice the silence bound", ScriptAction::chunks(50ms, trickle),
         "ERROR", "7:sendRequest : exchange not over within 600 ms"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        server(Script().add("*", 0, c.action));
        auto scanner = client();
        const std::size_t before = logged().size();
        EXPECT_EQ(scanner->getMaxReply(), std::size_t{16} << 20);
        EXPECT_THROW(scanner->setMaxReply(0), Poco::InvalidArgumentException);
        scanner->setMaxReply(1000);
        scanner->setResponseTimeout(Poco::Timespan(0, 300000));
        EXPECT_EQ(scanner->sendRequest("x"), c.reply);
        const Strings all = logged();
        // Compares only the lines added since this case began; an empty expected text stands for
        // no line at all.
        EXPECT_EQ(Strings(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
                  c.logged.empty() ? Strings() : Strings{c.logged});
    }
}

TEST_F(Exchange, ExclusionsMatchTheDirectoriesTheWalkEnters)
{
    server(Script().add("*", 0, ScriptAction::reply("OK")));
    mkdir("t");
    for (const char* name : {"t/a", "t/b", "t/c", "t/d", "t/e", "t/a/sub"})
    {
        mkdir(name);
        file(std::string(name) + "/f");
    }
    const std::string t = Dir.file("t");
    auto scanner = client();
    scanner->addExcludePath(t + "/a");
    scanner->addExcludePath("");
    // The list is split at "|", and its trailing "|" leaves an empty entry that, like the empty
    // path above, must exclude nothing. The notices for a, b, c and d show that these calls add to
    // the earlier exclusions.
    scanner->setExcludePaths(t + "/b/|" + t + "/c|");
    scanner->setExcludePathList(Strings{t + "/d/"});
    scanner->scanPath(t);
    EXPECT_EQ(Server->requests(), Strings{"scan:" + t + "/e/f"});
    Strings notices = logged();
    // The listing order of a directory is not fixed, so the notices are sorted before they are
    // compared.
    std::sort(notices.begin(), notices.end());
    EXPECT_EQ(notices, (Strings{"6:Excluding Dir: " + t + "/a/", "6:Excluding Dir: " + t + "/b/",
                                "6:Excluding Dir: " + t + "/c/", "6:Excluding Dir: " + t + "/d/"}));

    // A start below an excluded directory is skipped as the directory is, told once a walk.
    const std::size_t asked = Server->requests().size();
    const std::size_t told = logged().size();
    // Two starts lie below the excluded t/a but give a single notice, and only t/e/f is requested.
    scanner->scanPaths(Strings{t + "/a/sub", t + "/a/sub/f", t + "/e/f"});
    EXPECT_EQ(Server->requests().size(), asked + 1);
    EXPECT_EQ(Server->requests().back(), "scan:" + t + "/e/f");
    const Strings lines = logged();
    EXPECT_EQ(Strings(lines.begin() + static_cast<std::ptrdiff_t>(told), lines.end()),
              Strings{"6:Excluding Dir: " + t + "/a/"});

    // Entries given as a set are taken as they stand: without the "/" they never match.
    scanner->setExcludePathList(std::set<std::string>{t + "/b"});
    // t/b was excluded until now, so its file being requested also shows that the set replaced the
    // earlier entries.
    scanner->scanPath(t + "/b");
    EXPECT_EQ(Server->requests().back(), "scan:" + t + "/b/f");
}
