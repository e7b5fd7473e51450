#ifndef SCANCLIENT_WALK_INCLUDED
#define SCANCLIENT_WALK_INCLUDED

#include "Socket/HostLookup.h"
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
    /// The directory levels below the start whose listing is kept open while their entries
    /// are walked; deeper ones are read whole first. With the one listing being read, the
    /// walk holds at most one descriptor more than this, whatever the depth.
    static constexpr unsigned int LISTINGS_OPEN = 8;

    explicit Walk(ScanClient& client);
    ~Walk();
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    /// Runs body, which calls scanAt, and reports every file before it returns; a failure of
    /// the walk leaves as its cause.
    void run(const std::function<void()>& body);
    /// Scans a file or a tree, levels directory levels below the start of the walk.
    void scanAt(std::string path, unsigned int levels);
    /// Scans a path the walk is given from outside, which may name nothing: that is told,
    /// in walk order, and nothing is asked.
    void scanGiven(std::string path);
    /// The server's addresses, looked up once for the walk.
    ORVEX::HostLookup& lookup() { return Lookup; }

private:
    void scanDirectory(std::string path, const QZTools::File& file, unsigned int levels);
    /// Walks the entries of a directory as its open listing gives them; false when it could
    /// not be listed (see openListing).
    bool scanListing(const std::string& path, unsigned int levels);
    /// Reads a directory's entries, closes its listing, then walks them; false as
    /// scanListing.
    bool scanReadWhole(const std::string& path, unsigned int levels);
    /// Whether an entry whose status failed with error is one the walk cannot classify: not
    /// asked about, failed.
    static bool statusRefused(int error);
    /// Opens a directory's listing; false when the directory has vanished or may no longer
    /// be read.
    static bool openListing(const std::string& path, Poco::DirectoryIterator& it);
    /// False when the walk is to stop; before it stops or waits for a resume, every file
    /// handed is reported.
    bool mayGoOn();
    /// Waits while paused; false when the task was cancelled meanwhile.
    bool waitWhilePaused();

    ScanClient& Client;
    FileReporter Reporting;
    ORVEX::HostLookup Lookup;
    std::unique_ptr<Dispatch> Files;
};

} // namespace ScanEngine

#endif
