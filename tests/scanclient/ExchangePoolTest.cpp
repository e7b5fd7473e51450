#include "scanclient/ExchangePool.h"

#include "support/StandInServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sched.h>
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
