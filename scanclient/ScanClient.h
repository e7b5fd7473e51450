#ifndef SCANCLIENT_SCANCLIENT_INCLUDED
#define SCANCLIENT_SCANCLIENT_INCLUDED

#include "scanclient/FileIdentity.h"
#include "scanclient/Reply.h"
#include "scanclient/ReportEntry.h"

#include <Poco/Logger.h>
#include <Poco/Task.h>
#include <Poco/Timespan.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ScanEngine
{
class Walk;
}

class PathSource;

/// The scan engine: asks the scan server about every file below a path, one connection per
/// file, counts and records the outcomes, and tells a subclass through its hooks. It can run
/// as a Poco::Task on a worker thread, with pause, resume and cancel from other threads. A
/// walk takes the settings as they stand when it starts: a setter called meanwhile, from a
/// hook, counts from the next walk on; the exclusions alone are read as they stand.
class ScanClient : public Poco::Task
{
public:
    /// Uses its own counters.
    ScanClient(std::string socketPath, Poco::Logger& log, const std::string& taskName);
    /// Adds to the caller's counters and logs to the running application's logger;
    /// throws Poco::NullPointerException when no application runs.
    ScanClient(std::string socketPath, unsigned long& fileCount, unsigned long& virusCount);
    ~ScanClient() override;

    /// The task body: scans every entry of the path list.
    void runTask() override;

    // Every hook of a file runs on the scanning thread, in walk order: OnScanStart, then
    // OnResponse for each chunk of every attempt, OnVirusFound when infected, OnScanDone. One
    // at a time, they run as the exchange goes; with files in flight, once the file and every
    // file before it are answered.

    /// First for each file; the default fills Output. The request that counts is the one
    /// for the path as the hook leaves it: with files in flight, a hook that changes it costs
    /// one more request, made on the scanning thread (the early answer is dropped).
    virtual void OnScanStart(std::string& path);
    /// After an infected object is recorded.
    virtual void OnVirusFound(std::string& path, std::string& reply);
    /// After every object, with its final reply.
    virtual void OnScanDone(std::string& reply);
    /// For each chunk of every attempt's reply, in arrival order; what it leaves in chunk is
    /// kept.
    virtual void OnResponse(std::string& chunk);
    /// At the start and the end of runTask, on the worker thread.
    virtual void OnScanJobStart();
    virtual void OnScanJobDone();
    /// For a directory the walk could not read and skipped, after its notice is logged.
    virtual void OnDirectorySkipped(std::string& path);
    /// For a path given to scanPaths's source that names nothing, in walk order; nothing is
    /// asked about it. The default logs "Error: No match: " and the path.
    virtual void OnNoMatch(std::string& path);
    /// For a directory on the exclusion list, once a walk, after "Excluding Dir: " is logged.
    virtual void OnDirectoryExcluded(std::string& path);
    /// With setOneFileSystem, for a directory on another file system than the start of the
    /// walk it lies below, which the walk does not enter; nothing is logged.
    virtual void OnOtherFileSystem(std::string& path);
    /// For an entry whose status could not be read (error is the errno), just before it is
    /// reported as a failed file that was not asked about.
    virtual void OnStatusUnread(std::string& path, int error);

    /// During OnVirusFound and OnScanDone: the class of the file's final reply, and the
    /// attempts its request took (every round's, after a wait for the server; 0 for a file
    /// that was not asked about).
    ScanEngine::Reply::Class lastClass() const { return LastClass; }
    unsigned int lastAttempts() const { return LastAttempts; }

    /// Safe from any thread: the walk waits before its next path while paused (with files in
    /// flight, once every file started is reported); a resume or a cancel wakes it at once.
    void pause();
    void resume();
    /// The walk waits for its resume, every file it started reported: nothing more happens
    /// until resume or cancel.
    bool waitsPaused() const { return WaitsPaused.load(); }
    /// Poco::Task's cancel, and a paused walk woken to end.
    void cancel() override;

    void setPathList(const std::vector<std::string>& list);
    void addScanPath(const std::string& path);
    /// Stores the directory with a trailing "/"; an empty path is ignored. The walk enters no
    /// directory whose path, as the walk builds it, is that text, and skips a path it is
    /// given whose text up to one of its "/" is; it logs "Excluding Dir: " and the directory
    /// once a walk.
    void addExcludePath(const std::string& path);
    /// Adds every piece of a "|"-separated list through addExcludePath.
    void setExcludePaths(const std::string& list);
    /// Entries are taken as they are given.
    void setExcludePathList(const std::set<std::string>& set);
    void setExcludePathList(const std::vector<std::string>& list);
    /// Every request is prefixed with name + "#"; an empty name removes the prefix.
    void setTriggerName(const std::string& name);
    std::string getFilepath() const;
    unsigned long getFileCount() const;

    /// The longest silence of the server within one exchange before it fails (default 300 s;
    /// zero means no bound).
    void setResponseTimeout(const Poco::Timespan& timeout);
    Poco::Timespan getResponseTimeout() const;

    /// How long a walk waits for a scan server whose connection failed at the last attempt of
    /// a file (default 30 s): it asks about no further file meanwhile, tries a new connection
    /// every second, and asks the file again once the server is back. A server that stays
    /// away longer, or an address that can never work, ends the walk after that file (failed,
    /// as the exchange left it) with NoServerException.
    void setServerWait(const Poco::Timespan& wait);
    Poco::Timespan getServerWait() const;

    /// The most bytes of one reply (default 16 MiB, at least 1). A reply that goes past it is
    /// cut there: its file fails with the reply "ERROR: reply longer than N bytes" and is not
    /// asked again; what came up to the bound is heard. Every exchange is also bounded as a
    /// whole, from connect to close, by twice the response timeout (none when that is zero):
    /// a server that trickles its bytes fails the exchange there, and the file is asked again
    /// as after any failed exchange.
    void setMaxReply(std::size_t bytes);
    std::size_t getMaxReply() const;
    /// Over a Unix-domain socket, hears only a server that root or uid runs: a connect to any
    /// other fails as a server that refuses (EPERM), which ends the walk. -1, the default:
    /// any server.
    void setServerUser(long uid);
    /// When set, below each start of the walk no directory on another file system (device)
    /// than that start's is entered: each goes to OnOtherFileSystem instead. Off by default.
    void setOneFileSystem(bool one);

    /// One request on a fresh connection; the whole reply, or "ERROR" when the exchange failed.
    std::string sendRequest(std::string request);

    /// Up to n files' exchanges under way at once (1 to 256; default 1). Whatever n, the hooks
    /// run on the walking thread in walk order, so callers see what one at a time gives. A
    /// walk keeps fewer in flight when the descriptor limit (RLIMIT_NOFILE) leaves no room for
    /// n connections, and logs one information line saying so.
    /// Throws Poco::InvalidArgumentException for n outside 1 to 256.
    void setConcurrency(unsigned int n);
    unsigned int getConcurrency() const;

    /// Scans a file or a whole tree on the calling thread and times it. A path that holds a
    /// NUL byte is not asked about: it fails with the reply
    /// "ERROR: PATH: cannot access: a NUL byte in the path". A path below an excluded
    /// directory is skipped, as the walk skips the directory (see addExcludePath).
    void scanPath(const std::string& path);
    /// As scanPath for each path in turn; with a concurrency above 1 the files in flight
    /// run on from one path into the next. ElapsedTime is that of the last path.
    void scanPaths(const std::vector<std::string>& paths);
    /// As scanPaths for each path that next gives, asked for on the calling thread as the walk
    /// goes, until it returns false or the task is cancelled; a list of any length costs the
    /// memory of one path. What next throws is thrown on once every file before is reported. A path
    /// that names nothing, not even a symbolic link, goes to OnNoMatch. The walk is made even when
    /// next gives no path at all.
    void scanPaths(const std::function<bool(std::string&)>& next);
    /// As scanPaths for each path the source gives, read on a thread of its own a few paths
    /// ahead at most: while the source is silent, the files in flight that get answered are
    /// reported meanwhile, in walk order. What the source throws is thrown on once every file
    /// before is reported.
    void scanPaths(PathSource& source);
    /// The recursive worker of scanPath and runTask; called directly, a walk of its own.
    void scan(std::string path);
    /// Asks the server to scan the boot sector; the outcome is recorded under "BOOT", the
    /// current path while it is reported. It is not counted among the files scanned.
    void scanBootSector();

    void addToVirusReport(std::string path, const std::string& reply);
    void addToErrorReport(std::string path, const std::string& reply);
    std::string getVirusReport() const;
    std::string getErrorReport() const;
    /// Both reports and the closing block of counts and elapsed time.
    std::string getReport() const;
    /// As getReport, each object's name written as shown gives it; the records stay as they
    /// are.
    std::string getReport(const std::function<std::string(const std::string&)>& shown) const;
    /// The virus report as an XML document.
    std::string getXML() const;

protected:
    unsigned long FileCount;
    unsigned long VirusCount;
    Poco::Logger& Log;
    unsigned long* pFileCount;
    unsigned long* pVirusCount;
    std::vector<ScanEngine::ReportEntry> VirusReport;
    std::vector<ScanEngine::ReportEntry> ErrorReport;
    std::string SocketPath;
    Poco::Timespan ElapsedTime;
    std::stringstream Output;
    std::vector<std::string> PathList;
    std::set<std::string> ExcludePaths;
    std::string Filepath;
    std::string TriggerName;
    std::atomic<bool> Paused;
    /// Waits while paused, on the walk's thread; false once cancelled.
    bool waitWhilePaused();

    /// The pause before every attempt after the first (500 ms); a test of retries may make it
    /// zero.
    void setRetryPause(std::chrono::milliseconds pause);
    /// The file being reported, from its OnScanStart to its OnScanDone, as the walk saw it
    /// when it took the entry's status (without following links); unknown for a name the walk
    /// did not take the status of, such as the boot sector.
    ScanEngine::FileIdentity scannedIdentity() const { return Scanned; }
    /// The directory levels whose listing stays open while their entries are walked (8);
    /// deeper ones are read whole first. A test of the read-whole walk may make it zero.
    void setListingsOpen(unsigned int levels);

private:
    /// All that the engine below sees of the facade.
    class EngineLink;

    /// The walk of both scanPaths: given says whether a path that names nothing goes to
    /// OnNoMatch, as for a source's paths, or is asked about, as a match that vanished is.
    void walkPaths(const std::function<bool(std::string&)>& next, bool given);
    /// Runs body in a walk of its own, which scan continues meanwhile; the time since the
    /// last start the walk took.
    Poco::Timespan runWalk(const std::function<void(ScanEngine::Walk&)>& body);

    Poco::Timespan ResponseTimeout;
    std::size_t MaxReply;
    long ServerUser = -1;
    Poco::Timespan ServerWait;
    unsigned int Concurrency;
    std::chrono::milliseconds RetryPause;
    unsigned int ListingsOpen;
    /// The walk under way, which scan continues; none between walks.
    ScanEngine::Walk* Walking;
    ScanEngine::FileIdentity Scanned;
    bool OneFileSystem = false;
    ScanEngine::Reply::Class LastClass = ScanEngine::Reply::Class::Empty;
    unsigned int LastAttempts = 0;
    const std::unique_ptr<EngineLink> Link;

private:
    /// Only for waking a paused walk: the flag itself stays atomic.
    std::mutex PauseLock;
    std::condition_variable PauseChange;
    std::atomic<bool> WaitsPaused{false};
};

#endif
