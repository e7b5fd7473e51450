#ifndef SCANCLIENT_EXCHANGEPOOL_INCLUDED
#define SCANCLIENT_EXCHANGEPOOL_INCLUDED

#include "scanclient/ConnectGate.h"
#include "scanclient/ExchangeBounds.h"
#include "scanclient/ExchangeLoop.h"
#include "scanclient/FileJob.h"
#include "scanclient/ReplyRoom.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ScanEngine
{

/// Threads that make the attempts of files in flight, each a loop of several exchanges at once
/// (ExchangeLoop). A file whose reply is to be asked again waits for its pause in a queue of
/// its own, so that its place takes the next file meanwhile. A connection that finds the server
/// away holds the whole pool: no attempt is made until the walk, having probed the server, resumes
/// it. Nothing here logs or calls a hook.
class ExchangePool : public ExchangeLoop::Host
{
public:
    using Clock = std::chrono::steady_clock;

    /// An exchange thread's stack: an epoll wait, a receive chunk and the socket calls need
    /// little, and the system's default 8 MB would not fit a modest address-space limit.
    static constexpr int STACK_BYTES = 256 * 1024;
    /// Files a loop takes at once: a loop keeps up with several exchanges at the kernel's pace.
    static constexpr unsigned int LOOP_FILES = 8;

    /// Whether the pool starts its exchange threads, or a caller plays their part through
    /// ExchangeLoop::Host (a test's loop).
    enum class Threads
    {
        Started,
        Played
    };

    /// Up to files attempts at once, reading while the replies held are below heldBound.
    /// Throws std::system_error (eventfd, epoll) or Poco::SystemException (a thread), with no
    /// thread left behind, when the system refuses.
    /// A host's addresses come from lookup when given: looked up here if not yet, never on an
    /// exchange thread.
    ExchangePool(const std::string& address, const ExchangeBounds& bounds, unsigned int files,
                 std::chrono::milliseconds pause, std::size_t heldBound,
                 ORVEX::HostLookup* lookup = nullptr, Threads threads = Threads::Started);
    ExchangePool(const ExchangePool&) = delete;
    ExchangePool& operator=(const ExchangePool&) = delete;
    /// Stops every exchange and waits for the threads.
    ~ExchangePool() override;

    /// The loops for so many files in flight: one per LOOP_FILES, at most one per CPU this
    /// thread may run on, since more threads than CPUs would only wake each other.
    static unsigned int loopsFor(unsigned int files);

    /// Makes the file's attempts; the caller keeps it until it is done.
    void start(std::shared_ptr<FileJob> job);
    /// Files started and not done whose attempt is made or waits for a thread.
    std::size_t underWay() const { return UnderWay.load(std::memory_order_relaxed); }
    /// Bytes of the replies of files not yet released, those still arriving included.
    std::size_t heldBytes() const { return Room.held(); }
    /// The most bytes held at once so far.
    std::size_t mostHeldBytes() const { return Room.mostHeld(); }
    /// The walk is done with the file: its bytes are no longer held.
    void release(FileJob& job);
    /// The file the walk reports next (null: none): it may always read, and takes a place
    /// before any other once the bytes held are at their bound.
    void setFront(std::shared_ptr<FileJob> job);
    /// An outage holds every file.
    bool away() const { return Away.load(std::memory_order_relaxed); }

    /// Blocks until ready() holds, tested when an attempt of job ends (none: any attempt),
    /// when the files under way fall to room or fewer, and on every outage and stop: a loop
    /// wakes the walk only when what it waits for may have come.
    template <typename Ready> void waitUntil(const FileJob* job, std::size_t room, Ready ready)
    {
        std::unique_lock<std::mutex> lock(Mutex);
        await(lock, job, room, ready);
    }
    /// Has a wait of the walk test its ready() again, for a condition of the walk's own.
    void wake();
    /// The attempt or hold at index of the file, once there; none once no further one comes;
    /// throws what ended its attempts instead of a reply.
    std::optional<Attempt> take(FileJob& job, std::size_t index);
    /// Whether the outage of that number has ended.
    bool over(unsigned long outage);
    /// The server answers again: every file held goes on but keep, whose further attempts are
    /// the walk's own.
    void resume(FileJob& keep);
    /// The walk makes the file's further attempts itself.
    void drop(FileJob& job);
    /// The failures of attempts that found the server away, of files held that the walk has
    /// not heard yet, in walk order, each then marked as told: one at a time would have
    /// logged them before its wait.
    std::vector<std::string> untoldFailures();
    /// Ends every exchange under way at once and makes no further attempt.
    void stop();

private:
    /// waitUntil under the lock held, what is awaited noted for the loops while it waits.
    template <typename Ready>
    void await(std::unique_lock<std::mutex>& lock, const FileJob* job, std::size_t room,
               Ready ready)
    {
        Awaited = job;
        AwaitedRoom = room;
        WalkWaits = true;
        Heard.wait(lock, ready);
        WalkWaits = false;
    }

    /// A loop's turn (a file whose pause is over first, then a new one); through the loops'
    /// interface only.
    bool trade(std::size_t loop, std::vector<ExchangeLoop::Ended>& over, std::size_t room,
               bool spare, std::vector<std::shared_ptr<FileJob>>& taken,
               Clock::time_point& due) override;
    /// Room was made or the front changed: the loops step their exchanges that wait for room.
    void wakeAll() override;

    /// Moves the file to stage: the one place that keeps the files under way counted and
    /// marks it ready to be heard.
    void enter(FileJob& job, FileJob::Stage stage);
    /// The next file to make an attempt of, or null.
    std::shared_ptr<FileJob> next(Clock::time_point now);
    /// The front file when the bytes held are at their bound and it waits for a place (its
    /// pause over), taken out of its queue; else null, due moved to the end of its pause.
    std::shared_ptr<FileJob> takeFront(Clock::time_point now, Clock::time_point& due);
    /// A loop that waits with room for a file, marked as woken; null when none does.
    ExchangeLoop* idleLoop();
    /// The loop to wake for the files queued: none while one woken has yet to take them, so
    /// that a walk faster than the loops hands them over several at a wake.
    ExchangeLoop* wakeFor();
    /// Files the attempt under the lock and decides what comes of the file.
    /// share: that of the loop that made the attempt.
    void collect(ExchangeLoop::Ended& ended, std::size_t share);
    void decide(const std::shared_ptr<FileJob>& job, Attempt made, std::size_t share);
    /// The server was found away: every file not under way is held.
    void beginOutage(int connectError, int lookupError);
    void hold(const std::shared_ptr<FileJob>& job);
    /// A file a loop took but did not try.
    void giveBack(const std::shared_ptr<FileJob>& job);
    /// An attempt taken before the latest outage began met it after it was over: the file
    /// goes on in a round of its own, as those it held did, without a wait of its own.
    void holdPast(const std::shared_ptr<FileJob>& job);
    /// A hold of the latest outage as the file's next attempt.
    void markHeld(FileJob& job);
    void joinAll();

    const std::string Address;
    const ExchangeBounds Bounds;
    const std::chrono::milliseconds Pause;
    /// Readable once stopped: every poll of an exchange watches it.
    int StopEvent;
    std::atomic<std::size_t> UnderWay{0};
    ReplyRoom Room;
    ConnectGate Gate;
    std::atomic<bool> Away{false};

    std::mutex Mutex;
    std::condition_variable Heard;
    std::deque<std::shared_ptr<FileJob>> Queue;
    /// In the order of their due times, since every pause is as long.
    std::deque<std::shared_ptr<FileJob>> Pausing;
    /// Held by the outage under way, in walk order.
    std::vector<std::shared_ptr<FileJob>> Held;
    std::shared_ptr<FileJob> Front;
    /// What the walk waits for, while it does.
    bool WalkWaits = false;
    const FileJob* Awaited = nullptr;
    std::size_t AwaitedRoom = 0;
    /// An outage began while a loop filed its attempts.
    bool Shaken = false;
    int AwayError = 0;
    int AwayLookup = 0;
    /// The number of the latest outage.
    unsigned long Outages = 0;
    unsigned long Started = 0;
    bool Stopped = false;
    /// Woken for the queue and not yet at its trade.
    ExchangeLoop* Woken = nullptr;
    std::vector<std::unique_ptr<ExchangeLoop>> Loops;
    /// Of each loop, under the lock: it waits, and has room for files.
    std::vector<char> Idle;
};

} // namespace ScanEngine

#endif
