#ifndef SCANCLIENT_SCANHOOKS_INCLUDED
#define SCANCLIENT_SCANHOOKS_INCLUDED

#include <string>

namespace ScanEngine
{

/// What the engine tells the program that drives it, and asks of the task it runs in; always
/// on the walk's thread. The facade relays each call to its hook of the same name.
class ScanHooks
{
public:
    virtual ~ScanHooks() = default;

    virtual void OnScanStart(std::string& path) = 0;
    virtual void OnVirusFound(std::string& path, std::string& reply) = 0;
    virtual void OnScanDone(std::string& reply) = 0;
    virtual void OnResponse(std::string& chunk) = 0;
    virtual void OnDirectorySkipped(std::string& path) = 0;
    virtual void OnNoMatch(std::string& path) = 0;
    virtual void OnDirectoryExcluded(std::string& path) = 0;
    virtual void OnOtherFileSystem(std::string& path) = 0;
    virtual void OnStatusUnread(std::string& path, int error) = 0;

    virtual bool isCancelled() const = 0;
    virtual bool isPaused() const = 0;
    /// Waits while paused; false once cancelled.
    virtual bool waitWhilePaused() = 0;
    /// Sleeps, cut short by a cancellation.
    virtual void sleep(long milliseconds) = 0;
};

} // namespace ScanEngine

#endif
