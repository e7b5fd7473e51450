#ifndef SCANCLIENT_WALK_INCLUDED
#define SCANCLIENT_WALK_INCLUDED

#include "scanclient/FileReporter.h"

#include <functional>
#include <memory>
#include <string>

class ScanClient;

namespace Poco
{
class DirectoryIterator;
}

namespace QZTools
{
class File;
}

namespace ScanEngine
{

class Dispatch;

/// One walk of the engine: depth first below every path it is given, each file handed to
/// where the concurrency sends it, every notice in walk order.
class Walk
{
public:
    explicit Walk(ScanClient& client);
    ~Walk();
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    /// Runs body, which calls scanAt, and reports every file before it returns; a failure of
    /// the walk leaves as its cause.
    void run(const std::function<void()>& body);
    /// Scans a file or a tree, levels directory levels below the start of the walk.
    void scanAt(std::string path, unsigned int levels);

private:
    void scanDirectory(std::string path, const QZTools::File& file, unsigned int levels);
    /// Opens a directory's listing; false when the directory has vanished meanwhile.
    bool openListing(const std::string& path, Poco::DirectoryIterator& it);
    /// False when the walk is to stop; before it stops or waits for a resume, every file
    /// handed is reported.
    bool mayGoOn();
    /// Waits while paused; false when the task was cancelled meanwhile.
    bool waitWhilePaused();

    ScanClient& Client;
    FileReporter Reporting;
    std::unique_ptr<Dispatch> Files;
};

} // namespace ScanEngine

#endif
