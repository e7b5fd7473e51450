#ifndef SCANCLIENT_SCANCLIENT_INCLUDED
#define SCANCLIENT_SCANCLIENT_INCLUDED

#include "scanclient/ReportEntry.h"

#include <Poco/DirectoryIterator.h>
#include <Poco/Logger.h>
#include <Poco/Task.h>
#include <Poco/Timespan.h>

#include <atomic>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace QZTools
{
class File;
}

class Dispatch;
class Outage;

/// The scan engine: asks the scan server about every file below a path, one connection per
/// file, counts and records the outcomes, and tells a subclass through its hooks. It can run
/// as a Poco::Task on a worker thread, with pause, resume and cancel from other threads.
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

    /// Safe from any thread: the walk waits before its next path while paused (with files in
    /// flight, once every file started is reported).
    void pause();
    void resume();

    void setPathList(const std::vector<std::string>& list);
    void addScanPath(const std::string& path);
    /// Stores the directory with a trailing "/"; an empty path is ignored.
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

    /// One request on a fresh connection; the whole reply, or "ERROR" when the exchange failed.
    std::string sendRequest(std::string request);

    /// Up to n files' exchanges under way at once (1 to 256; default 1). Whatever n, the hooks
    /// run on the walking thread in walk order, so callers see what one at a time gives.
    /// Throws Poco::InvalidArgumentException for n outside 1 to 256.
    void setConcurrency(unsigned int n);
    unsigned int getConcurrency() const;

    /// Scans a file or a whole tree on the calling thread and times it.
    void scanPath(const std::string& path);
    /// As scanPath for each path in turn; with a concurrency above 1 the files in flight
    /// run on from one path into the next. ElapsedTime is that of the last path.
    void scanPaths(const std::vector<std::string>& paths);
    /// The recursive worker of scanPath and runTask; called directly, a walk of its own.
    void scan(std::string path);
    /// Asks the server to scan the boot sector; the outcome is recorded under "BOOT".
    void scanBootSector();

    void addToVirusReport(std::string path, std::string reply);
    void addToErrorReport(std::string path, std::string reply);
    std::string getVirusReport() const;
    std::string getErrorReport() const;
    /// Both reports and the closing block of counts and elapsed time.
    std::string getReport() const;
    /// The virus report as an XML document.
    std::string getXML() const;

protected:
    unsigned long FileCount;
    unsigned long VirusCount;
    Poco::Logger& Log;
    unsigned long* pFileCount;
    unsigned long* pVirusCount;
    std::vector<ReportEntry> VirusReport;
    std::vector<ReportEntry> ErrorReport;
    std::string SocketPath;
    Poco::Timespan ElapsedTime;
    std::stringstream Output;
    std::vector<std::string> PathList;
    std::set<std::string> ExcludePaths;
    std::string Filepath;
    std::string TriggerName;
    std::atomic<bool> Paused;

private:
    class Reporting;

    /// Runs a walk, its files handed to where the concurrency sends them, and reports every
    /// file before it returns.
    template <typename Body> void walk(Body body);
    void scanAt(std::string path, unsigned int levels);
    void scanDirectory(std::string path, const QZTools::File& file, unsigned int levels);
    /// Opens a directory's listing; false when the directory has vanished meanwhile.
    bool openListing(const std::string& path, Poco::DirectoryIterator& it);
    /// False when the walk is to stop; before it stops or waits for a resume, every file
    /// handed is reported.
    bool mayGoOn();
    /// Waits while paused; false when the task was cancelled meanwhile.
    bool waitWhilePaused();
    /// Up to three attempts, 500 ms apart, while the reply is an error or empty. The request
    /// is the trigger name, the command and its argument.
    std::string requestWithRetries(const char* command, const std::string& argument);
    /// A file's request with retries, each attempt noted in outage, and the wait for a server
    /// that is away; firstRound makes the first attempts.
    template <typename Round>
    std::string askFile(const std::string& path, Outage& outage, Round firstRound);
    /// The file's request with retries as one at a time makes them.
    std::string askFileNow(const std::string& path, Outage& outage);
    /// One attempt of a file's request, noted in outage.
    std::string attempt(const std::string& path, Outage& outage);
    /// Waits for a server that is away until a connection gets through (its reply returned,
    /// outage no longer away), the wait ends (outage gone) or the task is cancelled.
    std::string waitForServer(const std::string& path, Outage& outage);
    /// One exchange; a failed connection is logged unless quiet.
    std::string exchange(std::string request, bool quiet, int& connectError);
    std::string request(const char* command, const std::string& argument) const;
    /// Hands a chunk of a reply to OnResponse and keeps what the hook leaves.
    void hear(std::string& chunk, std::string& reply);
    /// Files the final reply of one object and calls the hooks in their order.
    void record(std::string& name, std::string& reply);

    Poco::Timespan ResponseTimeout;
    Poco::Timespan ServerWait;
    unsigned int Concurrency;
    /// Where the walk under way hands its files; none between walks.
    Dispatch* Files;
};

#endif
