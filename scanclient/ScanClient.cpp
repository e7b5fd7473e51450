/*
 * Holds a scan's settings, paths, counters and reports, and starts the engine on them. The calls
 * that scan paths go through runWalk, which builds an address lookup, a state and a walk for that
 * one run; raw requests and the boot sector need only a state. EngineLink gathers the state from
 * the client's members and carries the engine's calls back to the virtual hooks. Walking points to
 * the walk under way, so that a request or a scan asked for from a hook can join it. Pausing and
 * cancelling meet the walk in waitWhilePaused, through one lock and one condition.
 */
#include "scanclient/ScanClient.h"

#include "Socket/HostLookup.h"
#include "scanclient/Asking.h"
#include "scanclient/ExchangeBounds.h"
#include "scanclient/FileReporter.h"
#include "scanclient/PathFeed.h"
#include "scanclient/PathSource.h"
#include "scanclient/Reports.h"
#include "scanclient/Round.h"
#include "scanclient/ScanState.h"
#include "scanclient/Walk.h"

#include <Poco/StringTokenizer.h>
#include <Poco/Timestamp.h>
#include <Poco/Util/Application.h>

namespace
{

// The largest value setConcurrency accepts; the smallest is 1.
constexpr unsigned int MAX_CONCURRENCY = 256;

} // namespace

/// The engine's one way to the facade: it makes the state a walk, a raw request or the boot
/// sector is handed, and relays the engine's calls to the hooks, which a subclass overrides,
/// and to the task. Nothing below the facade names ScanClient.
class ScanClient::EngineLink : public ScanEngine::ScanHooks
{
public:
    explicit EngineLink(ScanClient& client) : Client(client) {}

    /// As the settings stand now, the server's addresses from lookup.
    ScanEngine::ScanState state(ORVEX::HostLookup* lookup);
    /// For a request of its own: the addresses of the walk under way, if any.
    ScanEngine::ScanState state();

    // The hooks are called through the client, so that a subclass's overrides are reached. The
    // strings are passed on by reference, so the engine's own string shows any change an override
    // makes.
    void OnScanStart(std::string& path) override { Client.OnScanStart(path); }
    void OnVirusFound(std::string& path, std::string& reply) override
    {
        Client.OnVirusFound(path, reply);
    }
    void OnScanDone(std::string& reply) override { Client.OnScanDone(reply); }
    void OnResponse(std::string& chunk) override { Client.OnResponse(chunk); }
    void OnDirectorySkipped(std::string& path) override { Client.OnDirectorySkipped(path); }
    void OnNoMatch(std::string& path) override { Client.OnNoMatch(path); }
    void OnDirectoryExcluded(std::string& path) override { Client.OnDirectoryExcluded(path); }
    void OnOtherFileSystem(std::string& path) override { Client.OnOtherFileSystem(path); }
    void OnStatusUnread(std::string& path, int error) override
    {
        Client.OnStatusUnread(path, error);
    }

    bool isCancelled() const override { return Client.isCancelled(); }
    bool isPaused() const override { return Client.Paused; }
    bool waitWhilePaused() override { return Client.waitWhilePaused(); }
    void sleep(long milliseconds) override { Client.sleep(milliseconds); }

private:
    ScanEngine::ScanSettings settings() const;

    // The client that owns this link through its Link member, and so outlives it.
    ScanClient& Client;
};

// Counts into the client's own members. A scan starts with one exchange at a time, 300 seconds of
// allowed silence and 30 seconds of waiting for the server, unless the setters change that.
ScanClient::ScanClient(std::string socketPath, Poco::Logger& log, const std::string& taskName)
    : Poco::Task(taskName), FileCount(0), VirusCount(0), Log(log), pFileCount(&FileCount),
      pVirusCount(&VirusCount), SocketPath(std::move(socketPath)), Paused(false),
      ResponseTimeout(300, 0), MaxReply(ScanEngine::ExchangeBounds::DEFAULT_MAX_REPLY),
      ServerWait(30, 0), Concurrency(1), RetryPause(ScanEngine::Round::PAUSE),
      ListingsOpen(ScanEngine::Walk::LISTINGS_OPEN), Walking(nullptr),
      Link(std::make_unique<EngineLink>(*this))
{
}

// Counts into the caller's variables, which must live as long as the client uses them:
// getFileCount and getReport read the file count through the pointer, and the client's own
// FileCount stays 0. The logger comes from the Poco application, so an Application object must
// exist by now.
ScanClient::ScanClient(std::string socketPath, unsigned long& fileCount, unsigned long& virusCount)
    : Poco::Task("ScanClient"), FileCount(0), VirusCount(0),
      Log(Poco::Util::Application::instance().logger()), pFileCount(&fileCount),
      pVirusCount(&virusCount), SocketPath(std::move(socketPath)), Paused(false),
      ResponseTimeout(300, 0), MaxReply(ScanEngine::ExchangeBounds::DEFAULT_MAX_REPLY),
      ServerWait(30, 0), Concurrency(1), RetryPause(ScanEngine::Round::PAUSE),
      ListingsOpen(ScanEngine::Walk::LISTINGS_OPEN), Walking(nullptr),
      Link(std::make_unique<EngineLink>(*this))
{
}

// Defined here because deleting the link needs the whole type of EngineLink, which is known only
// in this file.
ScanClient::~ScanClient() = default;

// ---- hooks -----------------------------------------------------------------------------

void ScanClient::OnScanStart(std::string& path)
{
    // clear() resets only the stream's error flags and str() only its text, so both are needed to
    // start afresh for the new path.
    Output.clear();
    Output.str(std::string());
    Output << path << '\t';
}

void ScanClient::OnVirusFound(std::string&, std::string&)
{
}

void ScanClient::OnScanDone(std::string&)
{
}

void ScanClient::OnResponse(std::string&)
{
}

void ScanClient::OnScanJobStart()
{
}

void ScanClient::OnScanJobDone()
{
}

void ScanClient::OnDirectorySkipped(std::string&)
{
}

void ScanClient::OnNoMatch(std::string& path)
{
    Log.error("Error: No match: " + path);
}

void ScanClient::OnDirectoryExcluded(std::string&)
{
}

void ScanClient::OnOtherFileSystem(std::string&)
{
}

void ScanClient::OnStatusUnread(std::string&, int)
{
}

// ---- setters and accessors -------------------------------------------------------------

void ScanClient::pause()
{
    // Neither lock nor notification is needed, since setting the flag can't end anyone's wait.
    Paused = true;
}

void ScanClient::resume()
{
    {
        // The flag changes under the lock, so that a walk which has just found it set is already
        // waiting when the notification comes. Without the lock, the notification could fall
        // between its check and its wait and be lost.
        const std::lock_guard<std::mutex> lock(PauseLock);
        Paused = false;
    }
    PauseChange.notify_all();
}

void ScanClient::cancel()
{
    Poco::Task::cancel();
    // Taken once the task's state says cancelled, so that a walk about to wait sees it.
    {
        const std::lock_guard<std::mutex> lock(PauseLock);
    }
    // The same condition serves resume and cancel; the waiting walk finds out which it was from
    // the flag and the task's state.
    PauseChange.notify_all();
}

bool ScanClient::waitWhilePaused()
{
    // Returns at once if the scan isn't paused. A cancel ends the wait even while Paused is still
    // set, and the result is false whenever the task is cancelled, so the caller must stop then.
    std::unique_lock<std::mutex> lock(PauseLock);
    WaitsPaused = true;
    PauseChange.wait(lock, [this] { return !Paused || isCancelled(); });
    WaitsPaused = false;
    return !isCancelled();
}

void ScanClient::setPathList(const std::vector<std::string>& list)
{
    PathList = list;
}

void ScanClient::addScanPath(const std::string& path)
{
    PathList.push_back(path);
}

void ScanClient::addExcludePath(const std::string& path)
{
    if (path.empty())
        return;
    // Stored with a closing slash, so that "/tmp" and "/tmp/" are one entry of the set; "/" stays
    // as it is.
    ExcludePaths.insert(path.back() == '/' ? path : path + "/");
}

void ScanClient::setExcludePaths(const std::string& list)
{
    // Adds to the paths already excluded. Pieces aren't trimmed, so spaces belong to the path, and
    // empty ones are dropped by addExcludePath: "/a||/b/" adds "/a/" and "/b/".
    for (const std::string& piece : Poco::StringTokenizer(list, "|", 0))
        addExcludePath(piece);
}

void ScanClient::setExcludePathList(const std::set<std::string>& set)
{
    // Replaces the whole set, with entries taken as given: the closing slash that addExcludePath
    // supplies isn't added here.
    ExcludePaths = set;
}

void ScanClient::setExcludePathList(const std::vector<std::string>& list)
{
    // Unlike the overload for a set, this one adds to what is there; the entries are also taken as
    // given.
    ExcludePaths.insert(list.begin(), list.end());
}

void ScanClient::setTriggerName(const std::string& name)
{
    // The separator is stored with the name, "abc" as "abc#", and an empty name stays empty rather
    // than becoming a lone "#".
    TriggerName = name.empty() ? std::string() : name + "#";
}

std::string ScanClient::getFilepath() const
{
    return Filepath;
}

unsigned long ScanClient::getFileCount() const
{
    return *pFileCount;
}

void ScanClient::setResponseTimeout(const Poco::Timespan& timeout)
{
    // Becomes the silence bound when EngineLink next gathers the settings; a state made earlier
    // isn't given the new value.
    ResponseTimeout = timeout;
}

Poco::Timespan ScanClient::getResponseTimeout() const
{
    return ResponseTimeout;
}

void ScanClient::setServerWait(const Poco::Timespan& wait)
{
    ServerWait = wait;
}

Poco::Timespan ScanClient::getServerWait() const
{
    return ServerWait;
}

void ScanClient::setConcurrency(unsigned int n)
{
    // Checked before the assignment, so a refused value leaves the old one in force.
    if (n < 1 || n > MAX_CONCURRENCY)
        throw Poco::InvalidArgumentException("concurrency", std::to_string(n));
    Concurrency = n;
}

unsigned int ScanClient::getConcurrency() const
{
    return Concurrency;
}

void ScanClient::setMaxReply(std::size_t bytes)
{
    if (bytes < 1)
        throw Poco::InvalidArgumentException("max reply", std::to_string(bytes));
    MaxReply = bytes;
}

void ScanClient::setServerUser(long uid)
{
    ServerUser = uid;
}

std::size_t ScanClient::getMaxReply() const
{
    return MaxReply;
}

void ScanClient::setRetryPause(std::chrono::milliseconds pause)
{
    RetryPause = pause;
}

void ScanClient::setOneFileSystem(bool one)
{
    OneFileSystem = one;
}

void ScanClient::setListingsOpen(unsigned int levels)
{
    ListingsOpen = levels;
}

// ---- the exchange and the walk ---------------------------------------------------------

ScanEngine::ScanSettings ScanClient::EngineLink::settings() const
{
    ScanEngine::ScanSettings settings;
    settings.SocketPath = Client.SocketPath;
    settings.TriggerName = Client.TriggerName;
    settings.Bounds.Silence = Client.ResponseTimeout;
    settings.Bounds.MaxReply = Client.MaxReply;
    settings.Bounds.ServerUser = Client.ServerUser;
    settings.RetryPause = Client.RetryPause;
    settings.ServerWait = Client.ServerWait;
    settings.Concurrency = Client.Concurrency;
    settings.ListingsOpen = Client.ListingsOpen;
    settings.OneFileSystem = Client.OneFileSystem;
    return settings;
}

ScanEngine::ScanState ScanClient::EngineLink::state(ORVEX::HostLookup* lookup)
{
    // The counters are handed over as pointers, so that counts land wherever the constructor
    // chose: in the client or in the caller's variables.
    const ScanEngine::ScanState::Storage storage{
        Client.pFileCount, Client.pVirusCount, Client.VirusReport, Client.ErrorReport,
        Client.Filepath,   Client.Scanned,     Client.LastClass,   Client.LastAttempts};
    return ScanEngine::ScanState(settings(), Client.ExcludePaths, storage, *this, Client.Log,
                                 lookup);
}

ScanEngine::ScanState ScanClient::EngineLink::state()
{
    // Asked from a hook, a request shares the addresses the walk looked up.
    return state(Client.Walking != nullptr ? Client.Walking->lookup() : nullptr);
}

// Runs body inside a new walk and returns the time the walk gives since its last start. The order
// of the locals matters: lookup and walkState are made before the walk that works with them, and
// so are destroyed after it.
Poco::Timespan ScanClient::runWalk(const std::function<void(ScanEngine::Walk&)>& body)
{
    ORVEX::HostLookup lookup(SocketPath);
    const ScanEngine::ScanState walkState = Link->state(&lookup);
    ScanEngine::Walk walk(walkState);
    // However the walk ends, the one before is the one under way again.
    struct Under
    {
        ScanEngine::Walk*& Current;
        ScanEngine::Walk* const Before;
        ~Under() { Current = Before; }
    } const under{Walking, Walking};
    // Set only after the guard has saved the previous value. The guard is also destroyed before
    // walk is, so Walking never points to a walk that is gone, even when body throws. A walk
    // started from a hook thus gives way to the outer one again.
    Walking = &walk;
    walk.run([&] { body(walk); });
    return walk.sinceLastStart();
}

std::string ScanClient::sendRequest(std::string request)
{
    // The temporary state lives until the end of the full expression, and so through the whole
    // exchange.
    return ScanEngine::Asking(Link->state()).once(std::move(request));
}

void ScanClient::scanPath(const std::string& path)
{
    const Poco::Timestamp start;
    runWalk([&](ScanEngine::Walk& walk) { walk.scanStart(path, false); });
    // Measured around the whole of runWalk, whose own figure isn't used here, unlike in walkPaths.
    ElapsedTime = Poco::Timespan(start.elapsed());
}

void ScanClient::scanPaths(const std::vector<std::string>& paths)
{
    // An empty list starts no walk and leaves the elapsed time of the scan before.
    if (paths.empty())
        return;
    auto it = paths.begin();
    walkPaths(
        [&](std::string& path)
        {
            // The end is checked before each read, so asking again after the last path is harmless
            // and gives false once more.
            if (it == paths.end())
                return false;
            path = *it++;
            return true;
        },
        false);
}

void ScanClient::scanPaths(const std::function<bool(std::string&)>& next)
{
    walkPaths(next, true);
}

void ScanClient::scanPaths(PathSource& source)
{
    ElapsedTime = runWalk(
        [&](ScanEngine::Walk& walk)
        {
            // Made inside the walk's run, so that it is stopped before the walk's files are.
            ScanEngine::PathFeed feed(source, [&walk] { walk.wake(); });
            // The walk takes its paths through the feed, which wakes it by the callback above.
            // That callback holds a reference to the walk, so the feed must not outlive it.
            walk.scanEach([&](std::string& path) { return walk.take(feed, path); }, true);
        });
}

void ScanClient::walkPaths(const std::function<bool(std::string&)>& next, bool given)
{
    ElapsedTime = runWalk([&](ScanEngine::Walk& walk) { walk.scanEach(next, given); });
}

void ScanClient::runTask()
{
    const Poco::Timestamp start;
    // A pause asked for before the task began is dropped.
    Paused = false;
    // Called before PathList is read, so that an override can still fill the list. Its time counts
    // as part of the elapsed time.
    OnScanJobStart();
    runWalk(
        [&](ScanEngine::Walk& walk)
        {
            // Goes by index and asks for the size each time, so that a hook may add paths during
            // the walk: they are scanned in this run, and a vector that moved its elements does no
            // harm to the loop.
            for (std::size_t i = 0; i < PathList.size(); ++i)
                walk.scanStart(PathList[i], false);
        });
    // Stored before OnScanJobDone, so that a report made in that hook shows this run's time.
    ElapsedTime = Poco::Timespan(start.elapsed());
    OnScanJobDone();
}

void ScanClient::scan(std::string path)
{
    // Called from a hook, the path joins the walk under way, with its lookup and state. Otherwise
    // it gets a walk of its own. ElapsedTime isn't set in either case.
    if (Walking != nullptr)
    {
        Walking->scanStart(std::move(path), false);
        return;
    }
    runWalk([&](ScanEngine::Walk& walk) { walk.scanStart(std::move(path), false); });
}

void ScanClient::scanBootSector()
{
    const ScanEngine::ScanState now = Link->state();
    ScanEngine::FileReporter reporter(now);
    // One request outside any walk, with an empty path and recorded under the name "BOOT". The
    // reporter and the request are built from the same state.
    reporter.askAndRecord("BOOT", ScanEngine::Asking(now).request("scanboot:0", std::string()));
}

// ---- reports ---------------------------------------------------------------------------

void ScanClient::addToVirusReport(std::string path, const std::string& reply)
{
    // Adds a record without touching the virus counter; the summary still includes it, because it
    // counts records.
    ScanEngine::Reports::addInfected(VirusReport, std::move(path), reply);
}

void ScanClient::addToErrorReport(std::string path, const std::string& reply)
{
    ScanEngine::Reports::addFailed(ErrorReport, std::move(path), reply);
}

std::string ScanClient::getVirusReport() const
{
    return ScanEngine::Reports::text(VirusReport);
}

std::string ScanClient::getErrorReport() const
{
    return ScanEngine::Reports::text(ErrorReport);
}

std::string ScanClient::getReport() const
{
    return getReport(ScanEngine::Reports::asIs);
}

std::string ScanClient::getReport(const std::function<std::string(const std::string&)>& shown) const
{
    // The elapsed time is that of the last scan that stored one, and the file count is read
    // through the pointer, so it can be the caller's variable.
    return ScanEngine::Reports::summary(VirusReport, ErrorReport, *pFileCount, ElapsedTime, shown);
}

std::string ScanClient::getXML() const
{
    return ScanEngine::Reports::xml(VirusReport);
}
