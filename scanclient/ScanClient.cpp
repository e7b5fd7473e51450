#include "scanclient/ScanClient.h"

#include "qztools/File"
#include "scanclient/AtOnce.h"
#include "scanclient/Exchange.h"
#include "scanclient/InFlight.h"
#include "scanclient/NoServerException.h"
#include "scanclient/Outage.h"
#include "scanclient/Reply.h"
#include "scanclient/Reporter.h"
#include "scanclient/Reports.h"
#include "scanclient/Retry.h"

#include <Poco/DirectoryIterator.h>
#include <Poco/StringTokenizer.h>
#include <Poco/Thread.h>
#include <Poco/Timestamp.h>
#include <Poco/Util/Application.h>

#include <cstring>
#include <exception>
#include <memory>

namespace
{

constexpr long PAUSE_STEP_MS = 1000;
constexpr long SERVER_PROBE_MS = 1000;
constexpr unsigned int MAX_CONCURRENCY = 256;

/// A failure of a file in flight whose "Error: " lines are logged: it passes the directory
/// levels of the walk untouched, and the walk throws its cause on to the caller.
struct WalkFailure
{
    std::exception_ptr Cause;
};

/// "Error: " and what the exception being handled says of itself.
std::string errorLine()
{
    return "Error: " + Exchange::describeCurrent("unknown Exception");
}

} // namespace

/// What the dispatch of files asks of the engine: each file reported through the hooks, in
/// the order and with the calls of one at a time.
class ScanClient::Reporting : public Reporter
{
public:
    explicit Reporting(ScanClient& client) : Client(client) {}

    void askNow(std::string path) override
    {
        Client.Filepath = path;
        Client.OnScanStart(path);
        Outage outage;
        std::string reply = Client.askFileNow(path, outage);
        finish(path, reply, outage);
    }

    void report(AnsweredFile& file) override
    {
        try
        {
            Client.Filepath = file.Path;
            std::string path = file.Path;
            Client.OnScanStart(path);
            Outage outage;
            // The answer was for the path before the hook: ask for the one it left.
            std::string reply =
                path == file.Path
                    ? Client.askFile(path, outage,
                                     [&](Outage& first) { return replayAttempts(file, first); })
                    : Client.askFileNow(path, outage);
            finish(path, reply, outage);
        }
        catch (const WalkFailure&)
        {
            throw;
        }
        catch (...)
        {
            // One at a time, the failure would have crossed the file's own directory levels,
            // each logging it.
            const std::string line = errorLine();
            for (unsigned int i = 0; i < file.Levels; ++i)
                Client.Log.error(line);
            throw WalkFailure{std::current_exception()};
        }
    }

    void notice(const std::string& text) override { Client.Log.information(text); }

    std::string request(const std::string& path) const override
    {
        return Client.request("scan:", path);
    }

private:
    /// Counts and records the file; a server gone ends the walk after it, with no "Error: "
    /// lines of its levels: the caller tells of it once.
    void finish(std::string& path, std::string& reply, const Outage& outage)
    {
        ++*Client.pFileCount;
        Client.record(path, reply);
        if (outage.gone())
            throw WalkFailure{
                std::make_exception_ptr(NoServerException(Client.SocketPath, outage.reason()))};
    }

    /// The attempts made meanwhile, heard through the hooks; where a hook changed the outcome,
    /// further attempts are made here as one at a time would make them.
    std::string replayAttempts(AnsweredFile& file, Outage& outage)
    {
        return Retry::withRetries(
            [&](int attempt)
            {
                if (static_cast<std::size_t>(attempt) <= file.Attempts.size())
                {
                    Attempt& made = file.Attempts[static_cast<std::size_t>(attempt) - 1];
                    outage.note(made.ConnectError);
                    return replay(made);
                }
                if (file.Error)
                    std::rethrow_exception(file.Error);
                Client.sleep(Retry::PAUSE_MS);
                return Client.attempt(file.Path, outage);
            },
            [&] { return outage.permanent(); });
    }

    std::string replay(Attempt& attempt)
    {
        std::string reply;
        std::string failure = std::move(attempt.Failure);
        try
        {
            for (std::string& chunk : attempt.Chunks)
                Client.hear(chunk, reply);
        }
        catch (...)
        {
            failure = Exchange::failureText();
        }
        if (failure.empty())
            return reply;
        Client.Log.debug(failure);
        return "ERROR";
    }

    ScanClient& Client;
};

ScanClient::ScanClient(std::string socketPath, Poco::Logger& log, const std::string& taskName)
    : Poco::Task(taskName), FileCount(0), VirusCount(0), Log(log), pFileCount(&FileCount),
      pVirusCount(&VirusCount), SocketPath(std::move(socketPath)), Paused(false),
      ResponseTimeout(300, 0), ServerWait(30, 0), Concurrency(1), Files(nullptr)
{
}

ScanClient::ScanClient(std::string socketPath, unsigned long& fileCount, unsigned long& virusCount)
    : Poco::Task("ScanClient"), FileCount(0), VirusCount(0),
      Log(Poco::Util::Application::instance().logger()), pFileCount(&fileCount),
      pVirusCount(&virusCount), SocketPath(std::move(socketPath)), Paused(false),
      ResponseTimeout(300, 0), ServerWait(30, 0), Concurrency(1), Files(nullptr)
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

// ---- setters and accessors -------------------------------------------------------------

void ScanClient::pause()
{
    Paused = true;
}

void ScanClient::resume()
{
    Paused = false;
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

// ---- the exchange ----------------------------------------------------------------------

void ScanClient::hear(std::string& chunk, std::string& reply)
{
    OnResponse(chunk);
    reply += chunk;
}

std::string ScanClient::sendRequest(std::string request)
{
    int connectError = 0;
    return exchange(std::move(request), false, connectError);
}

std::string ScanClient::exchange(std::string request, bool quiet, int& connectError)
{
    Exchange exchange(SocketPath, ResponseTimeout);
    std::string reply;
    std::string failure;
    const bool answered = exchange.run(
        std::move(request), [&](std::string& chunk) { hear(chunk, reply); }, failure);
    connectError = exchange.connectError();
    if (answered)
        return reply;
    if (!quiet || connectError == 0)
        Log.debug(failure);
    return "ERROR";
}

// ---- the walk --------------------------------------------------------------------------

void ScanClient::scanPath(const std::string& path)
{
    const Poco::Timestamp start;
    walk([&] { scanAt(path, 0); });
    ElapsedTime = Poco::Timespan(start.elapsed());
}

void ScanClient::scanPaths(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return;
    Poco::Timestamp start;
    walk(
        [&]
        {
            for (const std::string& path : paths)
            {
                // Files of the paths before may still be in flight: the last path's time runs
                // from its own start to its last file.
                start.update();
                scanAt(path, 0);
            }
        });
    ElapsedTime = Poco::Timespan(start.elapsed());
}

void ScanClient::runTask()
{
    const Poco::Timestamp start;
    Paused = false;
    OnScanJobStart();
    walk(
        [this]
        {
            for (std::size_t i = 0; i < PathList.size(); ++i)
                scanAt(PathList[i], 0);
        });
    ElapsedTime = Poco::Timespan(start.elapsed());
    OnScanJobDone();
}

void ScanClient::scan(std::string path)
{
    if (Files != nullptr)
        scanAt(std::move(path), 0);
    else
        walk([&] { scanAt(std::move(path), 0); });
}

template <typename Body> void ScanClient::walk(Body body)
{
    Reporting reporting(*this);
    std::unique_ptr<Dispatch> files;
    if (Concurrency == 1)
        files = std::make_unique<AtOnce>(reporting);
    else
        files = std::make_unique<InFlight>(reporting, SocketPath, ResponseTimeout, Concurrency);
    Files = files.get();
    // However the walk ends, its exchanges are over when it returns.
    struct Handing
    {
        Dispatch*& Files;
        ~Handing() { Files = nullptr; }
    } const handing{Files};
    try
    {
        body();
        Files->settle();
    }
    catch (const WalkFailure& failure)
    {
        std::rethrow_exception(failure.Cause);
    }
}

bool ScanClient::waitWhilePaused()
{
    // A cancellation ends the wait too, so a task manager shutting down is not held.
    while (Paused)
    {
        if (isCancelled())
            return false;
        // Only the task's state tells a cancellation: a run cancelled before leaves the
        // task's event set, and its sleep then returns at once.
        if (sleep(PAUSE_STEP_MS) && !isCancelled())
            Poco::Thread::sleep(PAUSE_STEP_MS);
    }
    return !isCancelled();
}

bool ScanClient::mayGoOn()
{
    if (!isCancelled() && !Paused)
        return true;
    Files->settle();
    return !isCancelled() && waitWhilePaused();
}

void ScanClient::scanAt(std::string path, unsigned int levels)
{
    if (!mayGoOn() || path.empty())
        return;
    const QZTools::File file(path);
    if (file.isSymLink())
        return;
    if (file.isDir())
        scanDirectory(std::move(path), file, levels);
    else
        Files->file(std::move(path), levels);
}

void ScanClient::scanDirectory(std::string path, const QZTools::File& file, unsigned int levels)
{
    if (!file.isReadable())
    {
        Files->notice("ScanClient: cannot read:" + path);
        return;
    }
    const std::size_t given = path.size();
    if (path.back() != '/')
        path += '/';
    if (ExcludePaths.count(path) != 0)
    {
        Files->notice("Excluding Dir: " + path);
        return;
    }
    try
    {
        Poco::DirectoryIterator it;
        if (!openListing(path, it))
        {
            Files->notice("ScanClient: cannot read:" + path.substr(0, given));
            return;
        }
        // The iterator's File already holds the entry's path text (path().toString());
        // building it a second time per entry would double the listing's cost.
        for (const Poco::DirectoryIterator end; it != end; ++it)
            scanAt(it->path(), levels + 1);
    }
    catch (const WalkFailure&)
    {
        throw;
    }
    catch (...)
    {
        Files->fail();
        Log.error(errorLine());
        throw;
    }
}

bool ScanClient::openListing(const std::string& path, Poco::DirectoryIterator& it)
{
    try
    {
        it = Poco::DirectoryIterator(path);
        return true;
    }
    catch (const Poco::FileException&)
    {
        // A directory removed since its status was taken is a race, not a failure of the
        // scan: it is skipped like an unreadable one. Any other refusal ends the walk.
        if (QZTools::File(path).isDir())
            throw;
        return false;
    }
}

std::string ScanClient::request(const char* command, const std::string& argument) const
{
    // Built straight into the exchange's argument: no copy per attempt.
    std::string text;
    text.reserve(TriggerName.size() + std::strlen(command) + argument.size());
    text.append(TriggerName).append(command).append(argument);
    return text;
}

std::string ScanClient::requestWithRetries(const char* command, const std::string& argument)
{
    return Retry::withRetries(
        [&](int attempt)
        {
            if (attempt > 1)
                sleep(Retry::PAUSE_MS);
            return sendRequest(request(command, argument));
        });
}

std::string ScanClient::askFileNow(const std::string& path, Outage& outage)
{
    return askFile(path, outage,
                   [&](Outage& first)
                   {
                       return Retry::withRetries(
                           [&](int made)
                           {
                               if (made > 1)
                                   sleep(Retry::PAUSE_MS);
                               return attempt(path, first);
                           },
                           [&] { return first.permanent(); });
                   });
}

template <typename Round>
std::string ScanClient::askFile(const std::string& path, Outage& outage, Round firstRound)
{
    std::string reply = firstRound(outage);
    if (!outage.away() || outage.gone())
        return reply;
    std::string answer = waitForServer(path, outage);
    if (outage.away())
        return reply;
    // The server is back: the connection that got through was the first attempt of the file.
    outage = Outage();
    outage.note(0);
    return Retry::withRetries(
        [&](int made)
        {
            if (made == 1)
                return answer;
            sleep(Retry::PAUSE_MS);
            return attempt(path, outage);
        });
}

std::string ScanClient::waitForServer(const std::string& path, Outage& outage)
{
    const Poco::Timestamp start;
    bool told = false;
    for (;;)
    {
        Outage probe;
        int connectError = 0;
        std::string reply = exchange(request("scan:", path), true, connectError);
        probe.note(connectError);
        if (!probe.away())
        {
            outage = probe;
            return reply;
        }
        outage.note(connectError);
        if (probe.permanent())
        {
            outage.giveUp();
            return reply;
        }
        if (!told)
            Log.information("Waiting for the scan server at " + SocketPath + ": " + probe.reason());
        told = true;
        if (start.elapsed() + SERVER_PROBE_MS * 1000 > ServerWait.totalMicroseconds())
        {
            outage.giveUp();
            return reply;
        }
        if (sleep(SERVER_PROBE_MS) && isCancelled())
            return reply;
    }
}

std::string ScanClient::attempt(const std::string& path, Outage& outage)
{
    int connectError = 0;
    std::string reply = exchange(request("scan:", path), false, connectError);
    outage.note(connectError);
    return reply;
}

void ScanClient::record(std::string& name, std::string& reply)
{
    switch (Reply::classify(reply))
    {
    case Reply::Class::Clean:
        break;
    case Reply::Class::Failed:
    case Reply::Class::Empty:
        addToErrorReport(name, reply);
        break;
    case Reply::Class::Infected:
        addToVirusReport(name, reply);
        OnVirusFound(name, reply);
        ++*pVirusCount;
        break;
    }
    OnScanDone(reply);
}

void ScanClient::scanBootSector()
{
    std::string name = "BOOT";
    OnScanStart(name);
    std::string reply = requestWithRetries("scanboot:0", std::string());
    record(name, reply);
}

// ---- reports ---------------------------------------------------------------------------

void ScanClient::addToVirusReport(std::string path, std::string reply)
{
    VirusReport.push_back(Reports::entry(std::move(path), reply, "\t"));
}

void ScanClient::addToErrorReport(std::string path, std::string reply)
{
    ErrorReport.push_back(Reports::entry(std::move(path), reply, ""));
}

std::string ScanClient::getVirusReport() const
{
    return Reports::text(VirusReport);
}

std::string ScanClient::getErrorReport() const
{
    return Reports::text(ErrorReport);
}

std::string ScanClient::getReport() const
{
    return Reports::summary(VirusReport, ErrorReport, *pFileCount, ElapsedTime);
}

std::string ScanClient::getXML() const
{
    return Reports::xml(VirusReport);
}
