#include "scanclient/ScanClient.h"

#include "scanclient/Asking.h"
#include "scanclient/ExchangeBounds.h"
#include "scanclient/FileReporter.h"
#include "scanclient/PathFeed.h"
#include "scanclient/PathSource.h"
#include "scanclient/Reports.h"
#include "scanclient/Round.h"
#include "scanclient/Walk.h"

#include <Poco/DirectoryIterator.h>
#include <Poco/StringTokenizer.h>
#include <Poco/Timestamp.h>
#include <Poco/Util/Application.h>

#include <sys/resource.h>

namespace
{

constexpr unsigned int MAX_CONCURRENCY = 256;
/// Descriptors kept free for the walk's directory streams, the pool's stop event and what the
/// program opens meanwhile (a log file, a configuration).
constexpr rlim_t DESCRIPTOR_RESERVE = 16;

/// Descriptors open now; the listing's own is not counted.
rlim_t openDescriptors()
{
    rlim_t open = 0;
    try
    {
        for (Poco::DirectoryIterator it(std::string("/proc/self/fd")), end; it != end; ++it)
            ++open;
    }
    catch (const Poco::Exception&)
    {
        // No /proc: the reserve alone stands for them.
        return 0;
    }
    return open > 0 ? open - 1 : 0;
}

} // namespace

ScanClient::ScanClient(std::string socketPath, Poco::Logger& log, const std::string& taskName)
    : Poco::Task(taskName), FileCount(0), VirusCount(0), Log(log), pFileCount(&FileCount),
      pVirusCount(&VirusCount), SocketPath(std::move(socketPath)), Paused(false),
      ResponseTimeout(300, 0), MaxReply(ScanEngine::ExchangeBounds::DEFAULT_MAX_REPLY),
      ServerWait(30, 0), Concurrency(1), RetryPause(ScanEngine::Round::PAUSE),
      ListingsOpen(ScanEngine::Walk::LISTINGS_OPEN), Walking(nullptr)
{
}

ScanClient::ScanClient(std::string socketPath, unsigned long& fileCount, unsigned long& virusCount)
    : Poco::Task("ScanClient"), FileCount(0), VirusCount(0),
      Log(Poco::Util::Application::instance().logger()), pFileCount(&fileCount),
      pVirusCount(&virusCount), SocketPath(std::move(socketPath)), Paused(false),
      ResponseTimeout(300, 0), MaxReply(ScanEngine::ExchangeBounds::DEFAULT_MAX_REPLY),
      ServerWait(30, 0), Concurrency(1), RetryPause(ScanEngine::Round::PAUSE),
      ListingsOpen(ScanEngine::Walk::LISTINGS_OPEN), Walking(nullptr)
{
}

ScanClient::~ScanClient() = default;

// ---- hooks -----------------------------------------------------------------------------

void ScanClient::OnScanStart(std::string& path)
{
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
    Paused = true;
}

void ScanClient::resume()
{
    {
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
    PauseChange.notify_all();
}

bool ScanClient::waitWhilePaused()
{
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
    ExcludePaths.insert(path.back() == '/' ? path : path + "/");
}

void ScanClient::setExcludePaths(const std::string& list)
{
    for (const std::string& piece : Poco::StringTokenizer(list, "|", 0))
        addExcludePath(piece);
}

void ScanClient::setExcludePathList(const std::set<std::string>& set)
{
    ExcludePaths = set;
}

void ScanClient::setExcludePathList(const std::vector<std::string>& list)
{
    ExcludePaths.insert(list.begin(), list.end());
}

void ScanClient::setTriggerName(const std::string& name)
{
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

ScanEngine::ExchangeBounds ScanClient::bounds() const
{
    ScanEngine::ExchangeBounds bounds;
    bounds.Silence = ResponseTimeout;
    bounds.MaxReply = MaxReply;
    bounds.ServerUser = ServerUser;
    return bounds;
}

unsigned int ScanClient::concurrencyAllowed() const
{
    rlimit limit{};
    if (Concurrency == 1 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
        limit.rlim_cur == RLIM_INFINITY)
        return Concurrency;
    const rlim_t taken = openDescriptors() + DESCRIPTOR_RESERVE;
    const rlim_t room = limit.rlim_cur > taken ? limit.rlim_cur - taken : 0;
    if (room >= Concurrency)
        return Concurrency;
    const unsigned int allowed = room > 1 ? static_cast<unsigned int>(room) : 1;
    Log.information("ScanClient: " + std::to_string(allowed) + " files in flight instead of " +
                    std::to_string(Concurrency) + ": the descriptor limit is " +
                    std::to_string(limit.rlim_cur));
    return allowed;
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

std::string ScanClient::sendRequest(std::string request)
{
    return ScanEngine::Asking(*this).once(std::move(request));
}

void ScanClient::scanPath(const std::string& path)
{
    const Poco::Timestamp start;
    ScanEngine::Walk walk(*this);
    walk.run([&] { walk.scanStart(path, false); });
    ElapsedTime = Poco::Timespan(start.elapsed());
}

void ScanClient::scanPaths(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return;
    auto it = paths.begin();
    walkPaths(
        [&](std::string& path)
        {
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
    ScanEngine::Walk walk(*this);
    walk.run(
        [&]
        {
            // Made inside the walk's run, so that it is stopped before the walk's files are.
            ScanEngine::PathFeed feed(source, [&walk] { walk.wake(); });
            walk.scanEach([&](std::string& path) { return walk.take(feed, path); }, true);
        });
    ElapsedTime = walk.sinceLastStart();
}

void ScanClient::walkPaths(const std::function<bool(std::string&)>& next, bool given)
{
    ScanEngine::Walk walk(*this);
    walk.run([&] { walk.scanEach(next, given); });
    ElapsedTime = walk.sinceLastStart();
}

void ScanClient::runTask()
{
    const Poco::Timestamp start;
    Paused = false;
    OnScanJobStart();
    ScanEngine::Walk walk(*this);
    walk.run(
        [&]
        {
            for (std::size_t i = 0; i < PathList.size(); ++i)
                walk.scanStart(PathList[i], false);
        });
    ElapsedTime = Poco::Timespan(start.elapsed());
    OnScanJobDone();
}

void ScanClient::scan(std::string path)
{
    if (Walking != nullptr)
    {
        Walking->scanStart(std::move(path), false);
        return;
    }
    ScanEngine::Walk walk(*this);
    walk.run([&] { walk.scanStart(std::move(path), false); });
}

void ScanClient::scanBootSector()
{
    ScanEngine::FileReporter reporter(*this);
    reporter.askAndRecord("BOOT", ScanEngine::Asking(*this).request("scanboot:0", std::string()));
}

// ---- reports ---------------------------------------------------------------------------

void ScanClient::addToVirusReport(std::string path, const std::string& reply)
{
    VirusReport.push_back(ScanEngine::Reports::entry(std::move(path), reply, "\t"));
}

void ScanClient::addToErrorReport(std::string path, const std::string& reply)
{
    ErrorReport.push_back(ScanEngine::Reports::entry(std::move(path), reply, ""));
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
    return ScanEngine::Reports::summary(VirusReport, ErrorReport, *pFileCount, ElapsedTime, shown);
}

std::string ScanClient::getXML() const
{
    return ScanEngine::Reports::xml(VirusReport);
}
