#include "Engine.h"

#include "support/Eventually.h"

#include <algorithm>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace
{

/// Twenty files in "t", run as a task.
class Task : public TaskEngine
{
protected:
    static constexpr int FILES = 20;

    Task() : TaskEngine(FILES, false) {}

    /// The files answered so far.
    std::size_t answered() const
    {
        const Strings events = Scanner->events();
        return static_cast<std::size_t>(std::count_if(events.begin(), events.end(),
                                                      [](const std::string& event)
                                                      { return event.rfind("done ", 0) == 0; }));
    }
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
    // Paused with a file under way: as long as that file has no answer, the walk has not yet
    // come to its next path, where the pause holds it.
    std::size_t held = 0;
    ASSERT_TRUE(support::eventually(
        [&]
        {
            Scanner->pause();
            held = requests();
            if (answered() + 1 == held)
                return true;
            Scanner->resume();
            return false;
        }));
    ASSERT_TRUE(support::eventually([&] { return answered() == held; }));
    // The next request would come within a file's time; none may come at all.
    EXPECT_FALSE(Server->waitForRequests(held + 1, 1500ms));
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
    EXPECT_FALSE(Server->waitForRequests(before + 1, 300ms));
    Scanner->resume();
    scan.join();
    EXPECT_EQ(requests(), before + 1);
    EXPECT_EQ(Scanner->getFileCount(), counted + 1);
}
