#include "scanclient/ExchangePool.h"

#include "Socket/HostLookup.h"
#include "scanclient/Exchange.h"
#include "scanclient/Outage.h"

#include <algorithm>
#include <memory>
#include <sched.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace ScanEngine
{

namespace
{

/// The first bytes of an attempt's reply, enough to tell its class.
std::string head(const Attempt& made)
{
    if (!made.End.Failure.empty())
        return Exchange::FAILED_REPLY;
    constexpr std::size_t LENGTH = 5;
    return made.Chunks.front(LENGTH);
}

struct CpuSetFree
{
    void operator()(cpu_set_t* set) const { CPU_FREE(set); }
};

/// The CPUs this thread may run on (its affinity mask, which a pinned process is given), at
/// least one.
unsigned int allowedCpus()
{
    // A mask past the fixed set's 1024 CPUs needs a larger one: EINVAL says so.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2)
    {
        const std::unique_ptr<cpu_set_t, CpuSetFree> set(CPU_ALLOC(cpus));
        if (!set)
            break;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        if (::sched_getaffinity(0, size, set.get()) == 0)
            return std::max(1, CPU_COUNT_S(size, set.get()));
        if (errno != EINVAL)
            break;
    }
    return 1;
}

} // namespace

ExchangePool::ExchangePool(const std::string& address, const ExchangeBounds& bounds,
                           unsigned int files, std::chrono::milliseconds pause,
                           std::size_t heldBound, ORVEX::HostLookup* lookup, Threads threads)
    : Address(address), Bounds(bounds), Pause(pause),
      StopEvent(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), Room(heldBound, loopsFor(files)),
      Gate(files, lookup)
{
    if (StopEvent < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    if (lookup != nullptr)
        (void)lookup->get();
    const auto loops = static_cast<unsigned int>(Room.shares());
    Loops.reserve(loops);
    try
    {
        const ExchangeLoop::Shared shared{Address, Bounds, Room, Gate};
        ExchangeLoop::Host& host = *this;
        Idle.assign(loops, 0);
        for (unsigned int i = 0; i < loops && threads == Threads::Started; ++i)
            Loops.push_back(std::make_unique<ExchangeLoop>(
                host, shared, i, files / loops + (i < files % loops ? 1 : 0), StopEvent));
        for (const std::unique_ptr<ExchangeLoop>& loop : Loops)
            loop->start(STACK_BYTES);
    }
    catch (...)
    {
        // The system refused a thread: the ones there are must not outlive the pool.
        stop();
        joinAll();
        throw;
    }
}

ExchangePool::~ExchangePool()
{
    stop();
    joinAll();
}

unsigned int ExchangePool::loopsFor(unsigned int files)
{
    return std::clamp((files + LOOP_FILES - 1) / LOOP_FILES, 1U, allowedCpus());
}

void ExchangePool::joinAll()
{
    // The threads are joined before their loops are destroyed, and StopEvent is closed last
    // because the loops' epoll sets watch it.
    for (const std::unique_ptr<ExchangeLoop>& loop : Loops)
        loop->join();
    Loops.clear();
    if (StopEvent >= 0)
        ::close(StopEvent);
    StopEvent = -1;
}

void ExchangePool::start(std::shared_ptr<FileJob> job)
{
    job->Bytes.assign(Room.shares(), 0);
    ExchangeLoop* idle = nullptr;
    {
        const std::lock_guard<std::mutex> lock(Mutex);
        job->Order = ++Started;
        // An outage that began since the walk last looked holds the file at once.
        if (Away)
        {
            hold(job);
            return;
        }
        enter(*job, FileJob::Stage::Queued);
        Queue.push_back(std::move(job));
        idle = wakeFor();
    }
    if (idle)
        idle->wake();
}

void ExchangePool::release(FileJob& job)
{
    {
        const std::lock_guard<std::mutex> lock(Mutex);
        for (std::size_t share = 0; share < job.Bytes.size(); ++share)
            Room.remove(share, job.Bytes[share]);
        std::fill(job.Bytes.begin(), job.Bytes.end(), 0);
    }
    if (Room.anyWaiting())
        wakeAll();
}

void ExchangePool::setFront(std::shared_ptr<FileJob> job)
{
    {
        const std::lock_guard<std::mutex> lock(Mutex);
        Room.setFront(job.get());
        Front = std::move(job);
    }
    if (Room.anyWaiting())
        wakeAll();
}

void ExchangePool::wakeAll()
{
    for (const std::unique_ptr<ExchangeLoop>& loop : Loops)
        loop->wake();
}

void ExchangePool::wake()
{
    // Taken once, so that a walk between its test and its wait is not missed.
    {
        const std::lock_guard<std::mutex> lock(Mutex);
    }
    Heard.notify_all();
}

std::optional<Attempt> ExchangePool::take(FileJob& job, std::size_t index)
{
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> lock(Mutex);
        await(lock, &job, 0,
              [&]
              {
                  return job.Attempts.size() > index || job.Now == FileJob::Stage::Over ||
                         job.TakenOver || Stopped;
              });
        if (job.Attempts.size() > index)
            return std::move(job.Attempts[index]);
        error = job.Error;
    }
    if (error)
        std::rethrow_exception(error);
    return std::nullopt;
}

bool ExchangePool::over(unsigned long outage)
{
    const std::lock_guard<std::mutex> lock(Mutex);
    // A different number means that the outage asked about has ended and another has begun since.
    return !Away || Outages != outage;
}

void ExchangePool::resume(FileJob& keep)
{
    {
        const std::lock_guard<std::mutex> lock(Mutex);
        Away = false;
        for (std::shared_ptr<FileJob>& job : Held)
        {
            if (job.get() == &keep || job->TakenOver)
            {
                job->TakenOver = true;
                enter(*job, FileJob::Stage::Over);
                continue;
            }
            // A round of its own, as after the wait of one at a time.
            job->Attempting.restart();
            enter(*job, FileJob::Stage::Queued);
            Queue.push_back(std::move(job));
        }
        Held.clear();
        std::fill(Idle.begin(), Idle.end(), 0);
    }
    wakeAll();
}

void ExchangePool::drop(FileJob& job)
{
    const std::lock_guard<std::mutex> lock(Mutex);
    job.TakenOver = true;
}

std::vector<std::string> ExchangePool::untoldFailures()
{
    std::vector<std::string> told;
    const std::lock_guard<std::mutex> lock(Mutex);
    for (const std::shared_ptr<FileJob>& job : Held)
        for (Attempt& made : job->Attempts)
            if (!made.End.Failure.empty() && !made.End.Held && !made.End.Told)
            {
                told.push_back(made.End.Failure);
                made.End.Told = true;
            }
    return told;
}

void ExchangePool::enter(FileJob& job, FileJob::Stage stage)
{
    const auto underWay = [](FileJob::Stage at)
    { return at == FileJob::Stage::Queued || at == FileJob::Stage::Flying; };
    if (underWay(job.Now) != underWay(stage))
    {
        if (underWay(stage))
            UnderWay.fetch_add(1, std::memory_order_relaxed);
        else
            UnderWay.fetch_sub(1, std::memory_order_relaxed);
    }
    job.Now = stage;
    if (stage == FileJob::Stage::Held || stage == FileJob::Stage::Over)
        job.Ready.store(true, std::memory_order_release);
}

void ExchangePool::stop()
{
    {
        const std::lock_guard<std::mutex> lock(Mutex);
        if (Stopped)
            return;
        Stopped = true;
        Queue.clear();
        Pausing.clear();
        Held.clear();
        Front.reset();
        Room.setFront(nullptr);
    }
    const eventfd_t one = 1;
    // Cannot fail short of a bad descriptor: the counter is far from its limit.
    (void)::eventfd_write(StopEvent, one);
    Heard.notify_all();
}

bool ExchangePool::trade(std::size_t loop, std::vector<ExchangeLoop::Ended>& over, std::size_t room,
                         bool spare, std::vector<std::shared_ptr<FileJob>>& taken,
                         Clock::time_point& due)
{
    bool heard = false;
    ExchangeLoop* chained = nullptr;
    {
        const std::lock_guard<std::mutex> lock(Mutex);
        if (Stopped)
            return false;
        for (ExchangeLoop::Ended& ended : over)
        {
            heard = heard || !Awaited || ended.Job.get() == Awaited;
            collect(ended, loop);
        }
        heard = WalkWaits && (heard || Shaken || UnderWay <= AwaitedRoom);
        Shaken = false;
        const Clock::time_point now = Clock::now();
        if (room > 0 || spare)
            if (std::shared_ptr<FileJob> front = takeFront(now, due))
            {
                room = std::max<std::size_t>(room, 1);
                taken.push_back(std::move(front));
            }
        while (taken.size() < room)
        {
            std::shared_ptr<FileJob> job = next(now);
            if (!job)
                break;
            taken.push_back(std::move(job));
        }
        for (const std::shared_ptr<FileJob>& job : taken)
        {
            enter(*job, FileJob::Stage::Flying);
            job->TakenIn = Outages;
        }
        Idle[loop] = taken.size() < room;
        if (Idle[loop] && !Away && !Pausing.empty())
            due = Pausing.front()->Due;
        if (loop < Loops.size() && Woken == Loops[loop].get())
            Woken = nullptr;
        // Files left for want of room here are another loop's to take.
        if (!Idle[loop] && !Away && !Queue.empty())
            chained = wakeFor();
    }
    if (chained)
        chained->wake();
    if (heard)
        Heard.notify_all();
    return true;
}

void ExchangePool::collect(ExchangeLoop::Ended& ended, std::size_t share)
{
    try
    {
        if (ended.Untried)
            giveBack(ended.Job);
        else
        {
            if (ended.Error)
                ended.Job->Error = ended.Error;
            decide(ended.Job, std::move(ended.Made), share);
        }
    }
    catch (...)
    {
        // Out of memory while filing the attempt: the file ends with that error, as one
        // whose socket the system refused, rather than be waited for in vain.
        ended.Job->Error = std::current_exception();
        enter(*ended.Job, FileJob::Stage::Over);
    }
}

void ExchangePool::decide(const std::shared_ptr<FileJob>& job, Attempt made, std::size_t share)
{
    const std::size_t bytes = made.Chunks.held();
    if (job->TakenOver)
    {
        // The walk took the file over meanwhile: this attempt is not heard.
        enter(*job, FileJob::Stage::Over);
        Room.remove(share, bytes);
        if (Room.anyWaiting())
            wakeAll();
        return;
    }
    job->Bytes[share] += bytes;
    const int connectError = made.End.ConnectError;
    const bool permanent = Outage::isPermanent(Address, made.End);
    const int lookupError = made.End.LookupError;
    const bool again = !job->Error && job->Attempting.again(made.End, head(made), permanent);
    if (!job->Error)
        job->Attempts.push_back(std::move(made));
    // The server away is the outage's to wait for, whatever the round would do: one wait for
    // every file it met.
    const bool away = !job->Error && connectError != 0 && !permanent;
    // An attempt taken before the latest outage began belongs to it: none begins anew.
    const bool past = job->TakenIn != Outages;
    if (away && !past)
        beginOutage(connectError, lookupError);
    if (away && past && !Away)
        holdPast(job);
    else if ((away || again) && Away)
        hold(job);
    else if (again)
    {
        job->Due = Clock::now() + Pause;
        enter(*job, FileJob::Stage::Pausing);
        Pausing.push_back(job);
    }
    else
        enter(*job, FileJob::Stage::Over);
}

void ExchangePool::beginOutage(int connectError, int lookupError)
{
    if (Away)
        return;
    Away = true;
    Shaken = true;
    AwayError = connectError;
    AwayLookup = lookupError;
    ++Outages;
    for (const std::shared_ptr<FileJob>& job : Queue)
        hold(job);
    for (const std::shared_ptr<FileJob>& job : Pausing)
        hold(job);
    Queue.clear();
    Pausing.clear();
}

void ExchangePool::hold(const std::shared_ptr<FileJob>& job)
{
    if (job->TakenOver)
    {
        enter(*job, FileJob::Stage::Over);
        return;
    }
    markHeld(*job);
    // Kept in walk order, as the walk hears the files and wants them back.
    const auto walkOrder = [](const std::shared_ptr<FileJob>& a, const std::shared_ptr<FileJob>& b)
    { return a->Order < b->Order; };
    Held.insert(std::upper_bound(Held.begin(), Held.end(), job, walkOrder), job);
    enter(*job, FileJob::Stage::Held);
}

void ExchangePool::giveBack(const std::shared_ptr<FileJob>& job)
{
    if (Away || job->TakenOver)
    {
        hold(job);
        return;
    }
    // First in line again, its round as it was.
    enter(*job, FileJob::Stage::Queued);
    Queue.push_front(job);
}

void ExchangePool::holdPast(const std::shared_ptr<FileJob>& job)
{
    markHeld(*job);
    job->Attempting.restart();
    enter(*job, FileJob::Stage::Queued);
    Queue.push_back(job);
}

void ExchangePool::markHeld(FileJob& job)
{
    Attempt held;
    held.End.Held = true;
    held.End.ConnectError = AwayError;
    held.End.LookupError = AwayLookup;
    held.Outage = Outages;
    job.Attempts.push_back(std::move(held));
}

std::shared_ptr<FileJob> ExchangePool::next(Clock::time_point now)
{
    // A file the walk took over asks the server nothing more.
    while (!Pausing.empty() && Pausing.front()->TakenOver)
    {
        enter(*Pausing.front(), FileJob::Stage::Over);
        Pausing.pop_front();
    }
    while (!Queue.empty() && Queue.front()->TakenOver)
    {
        enter(*Queue.front(), FileJob::Stage::Over);
        Queue.pop_front();
        // Room for a file, which the walk may be waiting for.
        Heard.notify_all();
    }
    if (Away)
        return nullptr;
    if (!Pausing.empty() && Pausing.front()->Due <= now)
    {
        std::shared_ptr<FileJob> job = std::move(Pausing.front());
        Pausing.pop_front();
        return job;
    }
    if (Queue.empty())
        return nullptr;
    std::shared_ptr<FileJob> job = std::move(Queue.front());
    Queue.pop_front();
    return job;
}

std::shared_ptr<FileJob> ExchangePool::takeFront(Clock::time_point now, Clock::time_point& due)
{
    if (!Front || Away || Front->TakenOver ||
        (Front->Now != FileJob::Stage::Queued && Front->Now != FileJob::Stage::Pausing))
        return nullptr;
    const auto isFront = [&](const std::shared_ptr<FileJob>& job) { return job == Front; };
    const auto pausing = std::find_if(Pausing.begin(), Pausing.end(), isFront);
    if (pausing != Pausing.end() && Front->Due > now)
    {
        // Every loop wakes for it: the bound may be reached meanwhile.
        due = std::min(due, Front->Due);
        return nullptr;
    }
    // Some exchange waits for room: the places may all be taken by such.
    if (!Room.anyWaiting())
        return nullptr;
    if (pausing != Pausing.end())
    {
        Pausing.erase(pausing);
        return Front;
    }
    const auto queued = std::find_if(Queue.begin(), Queue.end(), isFront);
    if (queued == Queue.end())
        return nullptr;
    Queue.erase(queued);
    return Front;
}

ExchangeLoop* ExchangePool::wakeFor()
{
    if (Woken != nullptr)
        return nullptr;
    Woken = idleLoop();
    return Woken;
}

ExchangeLoop* ExchangePool::idleLoop()
{
    for (std::size_t loop = 0; loop < Loops.size(); ++loop)
        if (Idle[loop] != 0)
        {
            Idle[loop] = 0;
            return Loops[loop].get();
        }
    return nullptr;
}

} // namespace ScanEngine
