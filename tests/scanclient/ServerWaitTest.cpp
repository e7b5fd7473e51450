#include "Engine.h"

#include "scanclient/NoServerException.h"
#include "support/Eventually.h"

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

using namespace std::chrono_literals;

namespace
{

/// A tree of files, and a server that may be away.
class ServerWait : public Engine
{
protected:
    ServerWait()
    {
        mkdir("t");
        // Twelve is more than the eight in flight, so files are left to begin after the outage is
        // noticed.
        for (int i = 0; i < 12; ++i)
            file("t/f" + std::to_string(i));
    }

    std::string address() const { return Dir.file("later.sock"); }

    /// The client with n files in flight, waiting up to wait for the server.
    std::unique_ptr<Recorder> client(unsigned int n, std::chrono::milliseconds wait)
    {
        auto scanner = std::make_unique<Recorder>(address(), Log);
        scanner->setConcurrency(n);
        // A Timespan made from one number counts microseconds: 2s arrives as 2000 ms and becomes
        // 2000000.
        scanner->setServerWait(Poco::Timespan(static_cast<long>(wait.count()) * 1000));
        return scanner;
    }

    std::size_t count(const std::string& line) const
    {
        const Strings messages = logged();
        return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), line));
    }

    // A prefix match, so a bare "done ERROR" counts as well as one with a reason after it.
    std::size_t failedFiles(const Recorder& scanner) const
    {
        std::size_t failed = 0;
        for (const std::string& event : scanner.events())
            failed += event.rfind("done ERROR", 0) == 0 ? 1 : 0;
        return failed;
    }
};

} // namespace

TEST_F(ServerWait, AServerThatComesBackFailsNoFile)
{
    for (const unsigned int n : {1u, 8u})
    {
        SCOPED_TRACE(n);
        Server.reset();
        Channel = new CaptureChannel;
        Log.setChannel(Channel);
        std::unique_ptr<Recorder> scanner = client(n, 60s);
        const std::string waiting =
            "6:Waiting for the scan server at " + address() + ": No such file or directory";
        // Back once the scan waits for it, past the attempts of a file.
        std::thread later(
            [this, waiting]
            {
                if (support::eventually([&] { return count(waiting) == 1; }))
                    Server = std::make_unique<support::StandInServer>(address());
            });
        EXPECT_NO_THROW(scanner->scanPath(Dir.file("t")));
        later.join();
        EXPECT_EQ(scanner->getFileCount(), 12u);
        EXPECT_EQ(failedFiles(*scanner), 0u);
        EXPECT_EQ(scanner->errorRecords(), 0u);
        EXPECT_EQ(count(waiting), 1u);
        // And once how long it was away.
        const Strings messages = logged();
        const std::regex back("6:The scan server at " + address() +
                              " answers again after [0-9]+\\.[0-9] s");
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                [&](const std::string& line)
                                { return std::regex_match(line, back); }),
                  1);
        // Every attempt that found it away is told before it is back, as one at a time does.
        const auto returned =
            std::find_if(messages.begin(), messages.end(),
                         [&](const std::string& line) { return std::regex_match(line, back); });
        EXPECT_EQ(std::count_if(returned, messages.end(),
                                [](const std::string& line) { return line.rfind("7:", 0) == 0; }),
                  0);
        // Every file asked once the server was there: none twice, none left out.
        Strings requests = Server->requests();
        std::sort(requests.begin(), requests.end());
        EXPECT_EQ(std::adjacent_find(requests.begin(), requests.end()), requests.end());
        EXPECT_EQ(requests.size(), 12u);
    }
}

TEST_F(ServerWait, AServerThatStaysAwayEndsTheWalkAfterTheFileItWaitedFor)
{
    Strings oneAtATime;
    for (const unsigned int n : {1u, 8u})
    {
        SCOPED_TRACE(n);
        Channel = new CaptureChannel;
        Log.setChannel(Channel);
        std::unique_ptr<Recorder> scanner = client(n, 2s);
        const auto start = std::chrono::steady_clock::now();
        try
        {
            scanner->scanPath(Dir.file("t"));
            ADD_FAILURE() << "no exception";
        }
        catch (const NoServerException& e)
        {
            EXPECT_EQ(e.getMessage(),
                      "No scan server at " + address() + ": No such file or directory");
            EXPECT_EQ(e.address(), address());
            EXPECT_EQ(e.reason(), "No such file or directory");
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
        // The file it waited for is reported as the exchange left it; no other file is.
        EXPECT_EQ(scanner->getFileCount(), 1u);
        EXPECT_EQ(scanner->errorRecords(), 1u);
        EXPECT_EQ(
            count("6:Waiting for the scan server at " + address() + ": No such file or directory"),
            1u);
        // Nothing of the walk's levels: the caller tells of it once.
        for (const std::string& line : logged())
            EXPECT_NE(line.rfind("3:", 0), 0u) << line;
        // The outage belongs to the scan: the lines one at a time gives, and at most one more
        // for each other file under way, whose attempt found the server away before the wait.
        if (n == 1)
            oneAtATime = scanner->events();
        EXPECT_EQ(scanner->events(), oneAtATime);
        EXPECT_LE(logged().size(), 4u + (n - 1));
    }
}

TEST_F(ServerWait, AnAddressThatCanNeverWorkEndsTheWalkAtItsFirstFile)
{
    // The name alone is 125 bytes, more than the 108 a Unix socket address holds on Linux, so
    // connecting fails with errno 36 however long one waits.
    const std::string tooLong = Dir.file(std::string(120, 'x') + ".sock");
    for (const unsigned int n : {1u, 8u})
    {
        SCOPED_TRACE(n);
        Channel = new CaptureChannel;
        Log.setChannel(Channel);
        Recorder scanner(tooLong, Log);
        scanner.setConcurrency(n);
        EXPECT_THROW(scanner.scanPath(Dir.file("t")), NoServerException);
        EXPECT_EQ(scanner.getFileCount(), 1u);
        // One attempt, no wait.
        const Strings messages = logged();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0],
                  "7:sendRequest : SocketConnectingException : error while connecting " + tooLong +
                      " errno:36");
    }
}
