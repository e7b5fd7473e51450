#ifndef SCANCLIENT_SCANSTATE_INCLUDED
#define SCANCLIENT_SCANSTATE_INCLUDED

#include "scanclient/FileIdentity.h"
#include "scanclient/Reply.h"
#include "scanclient/ReportEntry.h"
#include "scanclient/ScanHooks.h"
#include "scanclient/ScanSettings.h"

#include <set>
#include <string>
#include <vector>

namespace Poco
{
class Logger;
}

namespace ORVEX
{
class HostLookup;
}

namespace ScanEngine
{

/// What the walk, its reporter and the asking share of the client: the settings taken when
/// the walk starts, the hooks and the task behind them, the log, and the counts, reports and
/// current file, written into the client's own storage at the moments a subclass of the
/// client has always seen them change. Its own values are read-only; what it refers to is
/// written through it.
class ScanState : public ScanSettings
{
public:
    /// The client's storage that a walk writes.
    struct Storage
    {
        /// Where the files and infected objects are counted, as the client points now.
        unsigned long*& FileCount;
        unsigned long*& VirusCount;
        std::vector<ReportEntry>& VirusReport;
        std::vector<ReportEntry>& ErrorReport;
        /// The object being reported and the identity the walk saw for it.
        std::string& Filepath;
        FileIdentity& Scanned;
        /// Of the object's final reply.
        Reply::Class& LastClass;
        unsigned int& LastAttempts;
    };

    /// The server's addresses come from lookup when given.
    ScanState(ScanSettings settings, const std::set<std::string>& excluded, Storage storage,
              ScanHooks& hooks, Poco::Logger& log, ORVEX::HostLookup* lookup);

    bool isCancelled() const { return Hooks.isCancelled(); }
    bool isPaused() const { return Hooks.isPaused(); }
    /// Waits while paused; false once cancelled.
    bool waitWhilePaused() const { return Hooks.waitWhilePaused(); }
    /// A cancellation cuts it short.
    void sleep(long milliseconds) const { Hooks.sleep(milliseconds); }

    /// Makes the object about to be reported the one the hooks are told of.
    void reporting(const std::string& path, FileIdentity identity) const;
    void countFile() const { ++*Records.FileCount; }
    void countVirus() const { ++*Records.VirusCount; }
    void addToVirusReport(std::string name, const std::string& reply) const;
    void addToErrorReport(std::string name, const std::string& reply) const;
    /// The class of the current object's final reply and the attempts it took.
    void replied(Reply::Class kind, unsigned int attempts) const;

    /// The directories the walk does not enter, as the client holds them.
    const std::set<std::string>& ExcludePaths;
    ScanHooks& Hooks;
    Poco::Logger& Log;
    /// The server's addresses, looked up once a walk; none for a request outside a walk.
    ORVEX::HostLookup* const Lookup;

private:
    const Storage Records;
};

} // namespace ScanEngine

#endif
