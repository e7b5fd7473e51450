#ifndef SCANCLIENT_FILEREPORTER_INCLUDED
#define SCANCLIENT_FILEREPORTER_INCLUDED

#include "scanclient/Asking.h"
#include "scanclient/FileIdentity.h"
#include "scanclient/Reporter.h"

#include <exception>
#include <string>

namespace ScanEngine
{

class AttemptSource;
class Outage;
class ScanState;

/// A failure of a file in flight whose "Error: " lines are logged: it passes the directory
/// levels of the walk untouched, and the walk throws its cause on to the caller.
struct WalkFailure
{
    std::exception_ptr Cause;
};

/// The "Error: " line each directory level logs for the failure being handled.
std::string walkErrorLine();

/// Between the walk and the reports: each file asked about through one path, counted,
/// recorded and told to the hooks in the order and with the calls of one at a time.
class FileReporter : public Reporter
{
public:
    explicit FileReporter(const ScanState& state) : State(state), Asker(state) {}

    void askNow(std::string path, FileIdentity identity) override;
    void report(FileJob& file, ExchangePool& pool) override;
    void notice(const Notice& notice) override;
    std::string request(const std::string& path) const override;

    /// Files the final reply of one object, which attempts requests took, counts it when it
    /// was begun as a file, and calls the hooks in their order.
    void record(std::string& name, std::string& reply, unsigned int attempts);
    /// The object's request asked with retries, recorded.
    void askAndRecord(std::string name, const std::string& request);

private:
    /// Asks and records the file whose attempts source makes; a server gone ends the walk
    /// after it, with no "Error: " lines of its levels: the caller tells of it once.
    void finish(std::string& path, AttemptSource& source);
    /// Counts and records an entry whose status could not be read, or a path no system call
    /// can take, as a failed file, with the reason as its reply, without a request.
    void recordUnclassified(const Notice& entry);
    /// Logs the failure being handled once for each of levels directory levels and ends the
    /// walk with it.
    [[noreturn]] void failAt(unsigned int levels);
    /// Whether an object begun is counted among the files scanned once its reply is known.
    enum class Counted
    {
        Yes,
        No
    };
    /// Makes the object about to be reported the current one and calls OnScanStart; every
    /// object reported starts here.
    void begin(std::string& path, FileIdentity identity, Counted counted);
    const ScanState& State;
    Asking Asker;
    /// Of the object begun last.
    Counted Counting = Counted::Yes;
};

} // namespace ScanEngine

#endif
