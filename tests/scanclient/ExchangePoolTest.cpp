#include "scanclient/ExchangePool.h"

#include "support/StandInServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <sched.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using ScanEngine::ExchangePool;
using ScanEngine::FileJob;

namespace
{

/// Runs the test's thread on the first count CPUs it may use, and gives it back its mask after.
class PinnedThread
{
public:
    PinnedThread() { ::sched_getaffinity(0, sizeof Saved, &Saved); }
    PinnedThread(const PinnedThread&) = delete;
    PinnedThread& operator=(const PinnedThread&) = delete;
    ~PinnedThread() { ::sched_setaffinity(0, sizeof Saved, &Saved); }

    int allowed() const { return CPU_COUNT(&Saved); }
    bool pin(int count)
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
        {
            if (CPU_ISSET(cpu, &Saved))
            {
                CPU_SET(cpu, &set);
                ++taken;
            }
        }
        return ::sched_setaffinity(0, sizeof set, &set) == 0;
    }

private:
    cpu_set_t Saved;
};

} // namespace

TEST(ExchangePool, LoopsFollowTheFilesInFlightUpToTheCpusAllowed)
{
    PinnedThread thread;
    if (thread.allowed() < 3)
        GTEST_SKIP() << "needs at least 3 CPUs to run on, has " << thread.allowed();
    struct Case
    {
        int cpus;
        unsigned int files;
        unsigned int loops;
    };
    const std::vector<Case> cases = {
        {1, 1, 1},   {1, 64, 1}, {2, 8, 1},  {2, 9, 2},
        {2, 256, 2}, {3, 16, 2}, {3, 17, 3}, {3, 64, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.cpus) + " CPUs, " + std::to_string(c.files) + " files");
        ASSERT_TRUE(thread.pin(c.cpus));
        EXPECT_EQ(ExchangePool::loopsFor(c.files), c.loops);
    }
}

TEST(ExchangePool, EveryLoopsShareOfTheHeldBytesIsGivenBack)
{
    // Three loops on three CPUs: the files' replies are read on every share, and released
    // the pool holds nothing, whichever loop read them.
    PinnedThread thread;
    if (thread.allowed() < 3)
        GTEST_SKIP() << "needs at least 3 CPUs to run on, has " << thread.allowed();
    ASSERT_TRUE(thread.pin(3));
    support::TempDir dir;
    support::ServerOptions options;
    options.fast = true;
    options.workers = 8;
    support::StandInServer server(dir.file("s.sock"), {}, options);
    constexpr unsigned int files = 24;
    ExchangePool pool(server.address(), {}, files, 10ms, std::size_t{64} << 20);
    std::vector<std::shared_ptr<FileJob>> jobs;
    for (unsigned int i = 0; i < files; ++i)
    {
        auto job = std::make_shared<FileJob>("/f" + std::to_string(i),
                                             "scan:/f" + std::to_string(i), 0, FileIdentity());
        jobs.push_back(job);
        pool.start(job);
    }
    pool.waitUntil(nullptr, 0, [&] { return pool.underWay() == 0; });
    // Each reply is "OK", one chunk.
    EXPECT_EQ(pool.heldBytes(), files * (2 + ScanEngine::HeldChunks::CHUNK_COST));
    for (const std::shared_ptr<FileJob>& job : jobs)
    {
        EXPECT_EQ(job->Bytes.size(), 3U);
        pool.release(*job);
    }
    EXPECT_EQ(pool.heldBytes(), 0U);
}

namespace
{

using ScanEngine::Attempt;
using ScanEngine::ExchangeLoop;
using Stage = FileJob::Stage;

/// An attempt as an exchange thread ends it: a reply, or a failure of its connect.
Attempt replied(std::string reply)
{
    Attempt made;
    if (!reply.empty())
        made.Chunks.add(reply);
    return made;
}

Attempt refused(const std::string& path = "")
{
    Attempt made;
    made.End.Failure = "sendRequest : refused" + path;
    made.End.ConnectError = ECONNREFUSED;
    return made;
}

/// A pool without threads, its one loop played by the test: what the loop takes, and the
/// attempts it ends.
class PlayedLoop
{
public:
    PlayedLoop()
        : Pool("/nowhere/s.sock", {}, 4, PAUSE, std::size_t{1} << 20, nullptr,
               ExchangePool::Threads::Played),
          Host(Pool)
    {
    }

    std::shared_ptr<FileJob> start(const std::string& path)
    {
        auto job = std::make_shared<FileJob>(path, "scan:" + path, 0, FileIdentity());
        Pool.start(job);
        return job;
    }
    /// A turn of the loop with room for files: the paths it takes.
    std::vector<std::string> take(std::size_t room = 4)
    {
        std::vector<ExchangeLoop::Ended> none;
        return trade(none, room);
    }
    /// A turn that ends the attempt of job so.
    std::vector<std::string> end(const std::shared_ptr<FileJob>& job, Attempt made,
                                 std::size_t room = 0)
    {
        std::vector<ExchangeLoop::Ended> over;
        over.push_back({job, std::move(made), nullptr});
        return trade(over, room);
    }
    /// A turn that gives job back untried, after the refusal of another's attempt when given.
    std::vector<std::string> untried(const std::shared_ptr<FileJob>& job, std::size_t room = 0,
                                     const std::shared_ptr<FileJob>& refusedFirst = nullptr)
    {
        std::vector<ExchangeLoop::Ended> over;
        if (refusedFirst)
            over.push_back({refusedFirst, refused(), nullptr});
        over.push_back({job, {}, nullptr, true});
        return trade(over, room);
    }
    bool traded() const { return Open; }

    static constexpr std::chrono::milliseconds PAUSE{50};
    ExchangePool Pool;
    ExchangeLoop::Host& Host;
    ExchangePool::Clock::time_point Due;

private:
    std::vector<std::string> trade(std::vector<ExchangeLoop::Ended>& over, std::size_t room)
    {
        std::vector<std::shared_ptr<FileJob>> taken;
        Due = ExchangePool::Clock::time_point::max();
        Open = Host.trade(0, over, room, false, taken, Due);
        std::vector<std::string> paths;
        for (const std::shared_ptr<FileJob>& job : taken)
            paths.push_back(job->Path);
        return paths;
    }

    bool Open = true;
};

std::vector<std::string> paths(std::initializer_list<const char*> names)
{
    return {names.begin(), names.end()};
}

} // namespace

TEST(PoolStages, AFileGoesFromQueuedToFlyingToOverOrPausesForItsNextAttempt)
{
    PlayedLoop loop;
    const auto clean = loop.start("/clean");
    const auto failed = loop.start("/failed");
    EXPECT_EQ(clean->Now, Stage::Queued);
    EXPECT_EQ(loop.Pool.underWay(), 2u);
    EXPECT_EQ(loop.take(1), paths({"/clean"}));
    EXPECT_EQ(clean->Now, Stage::Flying);
    EXPECT_EQ(loop.take(), paths({"/failed"}));
    loop.end(clean, replied("OK"));
    EXPECT_EQ(clean->Now, Stage::Over);
    EXPECT_TRUE(clean->Ready.load());
    EXPECT_EQ(loop.Pool.underWay(), 1u);
    // An error is asked again after the pause: not under way meanwhile, and due at its end.
    for (int made = 1; made <= 3; ++made)
    {
        SCOPED_TRACE("attempt " + std::to_string(made));
        const auto ended = std::chrono::steady_clock::now();
        loop.end(failed, replied("ERROR: busy"));
        if (made == 3)
            break;
        EXPECT_EQ(failed->Now, Stage::Pausing);
        EXPECT_FALSE(failed->Ready.load());
        EXPECT_EQ(loop.Pool.underWay(), 0u);
        EXPECT_EQ(loop.take(), paths({}));
        EXPECT_GE(loop.Due, ended + PlayedLoop::PAUSE);
        std::this_thread::sleep_until(loop.Due);
        EXPECT_EQ(loop.take(), paths({"/failed"}));
    }
    EXPECT_EQ(failed->Now, Stage::Over);
    EXPECT_TRUE(failed->Ready.load());
    // Each attempt keeps the verdict of its round.
    for (std::size_t index = 0; index < 3; ++index)
    {
        const std::optional<Attempt> made = loop.Pool.take(*failed, index);
        ASSERT_TRUE(made);
        EXPECT_TRUE(made->End.Judged);
        EXPECT_EQ(made->End.Again, index < 2);
    }
    EXPECT_FALSE(loop.Pool.take(*failed, 3));
}

TEST(PoolStages, AServerAwayHoldsEveryFileOnceUntilTheWalkResumesThem)
{
    PlayedLoop loop;
    const auto front = loop.start("/front");
    const auto late = loop.start("/late");
    EXPECT_EQ(loop.take(1), paths({"/front"}));
    loop.end(front, refused());
    EXPECT_TRUE(loop.Pool.away());
    // The round would go again, but the outage decides: the front and the queued file are
    // held, and so is a file started meanwhile; nothing is taken.
    const auto meanwhile = loop.start("/meanwhile");
    for (const auto& job : {front, late, meanwhile})
    {
        SCOPED_TRACE(job->Path);
        EXPECT_EQ(job->Now, Stage::Held);
        EXPECT_TRUE(job->Ready.load());
        EXPECT_TRUE(job->Attempts.back().End.Held);
    }
    EXPECT_EQ(loop.Pool.underWay(), 0u);
    EXPECT_EQ(loop.take(), paths({}));
    // The front's failure the walk hears itself; the others' have none to tell.
    EXPECT_EQ(loop.Pool.take(*front, 0)->End.Failure, "sendRequest : refused");
    const unsigned long outage = front->Attempts.back().Outage;
    EXPECT_FALSE(loop.Pool.over(outage));
    loop.Pool.resume(*front);
    EXPECT_TRUE(loop.Pool.over(outage));
    EXPECT_EQ(front->Now, Stage::Over);
    EXPECT_EQ(late->Now, Stage::Queued);
    EXPECT_EQ(loop.take(), paths({"/late", "/meanwhile"}));
    // A round of their own.
    loop.end(late, replied("ERROR: again"));
    EXPECT_EQ(late->Now, Stage::Pausing);
}

TEST(PoolStages, AnAttemptOlderThanTheOutageStartsNoOtherAndTheFailuresAreToldOnceInWalkOrder)
{
    PlayedLoop loop;
    const auto first = loop.start("/first");
    const auto second = loop.start("/second");
    const auto third = loop.start("/third");
    EXPECT_EQ(loop.take(), paths({"/first", "/second", "/third"}));
    // The third's refusal begins the outage; the second's, filed later, is of the same one.
    loop.end(third, refused(" /third"));
    loop.end(second, refused(" /second"));
    EXPECT_EQ(second->Now, Stage::Held);
    EXPECT_EQ(third->Now, Stage::Held);
    const std::vector<std::string> told = loop.Pool.untoldFailures();
    EXPECT_EQ(told, paths({"sendRequest : refused /second", "sendRequest : refused /third"}));
    EXPECT_EQ(loop.Pool.untoldFailures(), std::vector<std::string>{});
    EXPECT_TRUE(second->Attempts.front().End.Told);
    const unsigned long outage = third->Attempts.back().Outage;
    loop.Pool.resume(*second);
    // The first was under way all along: its refusal, filed after the server came back,
    // belongs to the outage that is over. It goes on in a round of its own, no wait begun.
    loop.end(first, refused());
    EXPECT_FALSE(loop.Pool.away());
    EXPECT_EQ(first->Now, Stage::Queued);
    ASSERT_EQ(first->Attempts.size(), 2u);
    EXPECT_TRUE(first->Attempts.back().End.Held);
    EXPECT_EQ(first->Attempts.back().Outage, outage);
    EXPECT_TRUE(loop.Pool.over(outage));
}

TEST(PoolStages, AFileTheWalkTookOverIsAskedNothingMoreAndAStoppedPoolTradesNoMore)
{
    PlayedLoop loop;
    const auto flying = loop.start("/flying");
    const auto queued = loop.start("/queued");
    EXPECT_EQ(loop.take(1), paths({"/flying"}));
    loop.Pool.drop(*flying);
    loop.Pool.drop(*queued);
    EXPECT_FALSE(loop.Pool.take(*queued, 0));
    loop.end(flying, replied("OK"));
    EXPECT_EQ(flying->Now, Stage::Over);
    EXPECT_TRUE(flying->Attempts.empty());
    EXPECT_EQ(loop.take(), paths({}));
    EXPECT_EQ(queued->Now, Stage::Over);
    EXPECT_EQ(loop.Pool.underWay(), 0u);
    loop.Pool.stop();
    const auto after = loop.start("/after");
    EXPECT_EQ(loop.take(), paths({}));
    EXPECT_FALSE(loop.traded());
    EXPECT_FALSE(loop.Pool.take(*after, 0));
}

TEST(PoolStages, AFileALoopDidNotTryAfterARefusalIsHeldWithoutAnAttempt)
{
    PlayedLoop loop;
    const auto refusedOne = loop.start("/refused");
    const auto untried = loop.start("/untried");
    const auto later = loop.start("/later");
    EXPECT_EQ(loop.take(2), paths({"/refused", "/untried"}));
    loop.untried(untried, 0, refusedOne);
    for (const auto& job : {untried, later})
    {
        SCOPED_TRACE(job->Path);
        EXPECT_EQ(job->Now, Stage::Held);
        ASSERT_EQ(job->Attempts.size(), 1u);
        EXPECT_TRUE(job->Attempts.front().End.Held);
    }
    // Untried while the server answers: first in line again, its round as it was.
    loop.Pool.resume(*refusedOne);
    EXPECT_EQ(loop.take(1), paths({"/untried"}));
    EXPECT_EQ(loop.untried(untried, 1), paths({"/untried"}));
    EXPECT_EQ(untried->Attempts.size(), 1u);
    EXPECT_EQ(loop.Pool.underWay(), 2u);
}
