#include "Engine.h"

#include <Poco/AutoPtr.h>
#include <Poco/TaskManager.h>
#include <Poco/ThreadPool.h>

#include <chrono>
#include <thread>

using support::Script;
using support::ScriptAction;
using namespace std::chrono_literals;

namespace
{

/// Waits for a condition with a generous deadline, so a fault fails the test instead of
/// hanging it.
template <typename Condition> bool eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

/// A tree of files and a task over it, run by a task manager of its own.
class Task : public Engine
{
protected:
    static constexpr int FILES = 20;

    Task() : Pool(1, 2), Manager(Pool)
    {
        // Each reply takes a moment, so the test can act while the walk is under way.
        server(Script().add("*", 0, ScriptAction::chunks(20ms, {"O", "K"})));
        mkdir("t");
        for (int i = 0; i < FILES; ++i)
            file("t/f" + std::to_string(i));
        Scanner = new Recorder(Server->address(), Log);
        Scanner->addScanPath(Dir.file("t"));
    }

    ~Task() override
    {
        Manager.cancelAll();
        Manager.joinAll();
    }

    void start()
    {
        Scanner->duplicate();
        Manager.start(Scanner.get());
    }

    bool finished()
    {
        if (!eventually([this] { return Scanner->state() == Poco::Task::TASK_FINISHED; }))
            return false;
        // The state is a plain field, no synchronisation: joining the worker makes the
        // task's counters safe to read here.
        Manager.joinAll();
        return true;
    }

    std::size_t requests() const { return Server->requests().size(); }

    Poco::ThreadPool Pool;
    Poco::TaskManager Manager;
    Poco::AutoPtr<Recorder> Scanner;
};

} // namespace

TEST_F(Task, RunsThePathListOnAWorkerThread)
{
    start();
    ASSERT_TRUE(finished());
    const Strings events = Scanner->events();
    EXPECT_EQ(events.front(), "job start");
    EXPECT_EQ(events.back(), "job done");
    EXPECT_EQ(Scanner->getFileCount(), static_cast<unsigned long>(FILES));
    EXPECT_GT(Scanner->elapsed(), Poco::Timespan(0));
}

TEST_F(Task, PauseHoldsTheWalkAndResumeGoesOn)
{
    start();
    ASSERT_TRUE(Server->waitForRequests(2, 60s));
    Scanner->pause();
    // The file under way is finished; then nothing more is asked while paused.
    std::size_t held = 0;
    ASSERT_TRUE(eventually(
        [&]
        {
            const std::size_t now = requests();
            std::this_thread::sleep_for(300ms);
            held = requests();
            return held == now;
        }));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(requests(), held);
    EXPECT_LT(held, static_cast<std::size_t>(FILES));
    Scanner->resume();
    ASSERT_TRUE(finished());
    EXPECT_EQ(Scanner->getFileCount(), static_cast<unsigned long>(FILES));
}

TEST_F(Task, CancelStopsAtTheNextPathAndStillEndsTheJob)
{
    start();
    ASSERT_TRUE(Server->waitForRequests(2, 60s));
    Scanner->cancel();
    ASSERT_TRUE(finished());
    EXPECT_LT(Scanner->getFileCount(), static_cast<unsigned long>(FILES));
    EXPECT_EQ(Scanner->events().back(), "job done");
    // The file under way was finished: every request has its file counted.
    EXPECT_EQ(requests(), Scanner->getFileCount());
}

TEST_F(Task, CancelEndsAPause)
{
    start();
    ASSERT_TRUE(Server->waitForRequests(1, 60s));
    Scanner->pause();
    Scanner->cancel();
    ASSERT_TRUE(finished());
    EXPECT_EQ(Scanner->events().back(), "job done");
    EXPECT_LT(Scanner->getFileCount(), static_cast<unsigned long>(FILES));
}

TEST_F(Task, AScanAfterACancelledRunStillWaitsOutAPause)
{
    start();
    ASSERT_TRUE(Server->waitForRequests(1, 60s));
    Scanner->cancel();
    ASSERT_TRUE(finished());
    const std::size_t before = requests();
    const unsigned long counted = Scanner->getFileCount();
    // The finished run left the task's cancel event set; only a cancellation may end a pause.
    Scanner->pause();
    std::thread scan([this] { Scanner->scanPath(Dir.file("t/f0")); });
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(requests(), before);
    Scanner->resume();
    scan.join();
    EXPECT_EQ(requests(), before + 1);
    EXPECT_EQ(Scanner->getFileCount(), counted + 1);
}
