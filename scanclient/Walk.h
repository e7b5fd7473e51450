#ifndef SCANCLIENT_WALK_INCLUDED
#define SCANCLIENT_WALK_INCLUDED

#include "scanclient/Exclusions.h"
#include "scanclient/FileReporter.h"

#include <Poco/Timespan.h>
#include <Poco/Timestamp.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ORVEX
{
class HostLookup;
}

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
class PathFeed;
class ScanState;

/// One walk of the engine: depth first below every path it is given, each file handed to
/// where the concurrency sends it, every notice in walk order.
class Walk
{
public:
    /// The directory levels below the start whose listing is kept open while their entries
    /// are walked; deeper ones are read whole first. With the one listing being read, the
    /// walk holds at most one descriptor more than this, whatever the depth.
    static constexpr unsigned int LISTINGS_OPEN = 8;

    explicit Walk(const ScanState& state);
    ~Walk();
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    /// Runs body, which calls scanAt, and reports every file before it returns; a failure of
    /// the walk leaves as its cause.
    void run(const std::function<void()>& body);
    /// Scans a file or a tree, levels directory levels below the start of the walk.
    void scanAt(std::string path, unsigned int levels);
    /// Scans a start of the walk: a path that holds a NUL byte fails unasked, one below an
    /// excluded directory is skipped; given says it comes from outside and may name nothing,
    /// which is then told, in walk order, and nothing is asked.
    void scanStart(std::string path, bool given);
    /// Scans every start that next gives, until it returns false or the task is cancelled;
    /// what next throws leaves after every file before it is reported.
    void scanEach(const std::function<bool(std::string&)>& next, bool given);
    /// The next path of the feed, the files answered meanwhile reported as they come.
    bool take(PathFeed& feed, std::string& path);
    /// From any thread: a path of the feed has come.
    void wake();
    /// The time since the last start that scanEach took.
    Poco::Timespan sinceLastStart() const { return Poco::Timespan(LastStart.elapsed()); }
    /// The server's addresses, looked up once for the walk.
    ORVEX::HostLookup* lookup() const;

private:
    /// The files the walk keeps in flight: the concurrency, capped to the descriptors left.
    unsigned int inFlightAllowed() const;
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
    /// Tells of an excluded directory, once a walk.
    void excluded(const std::string& directory);

    const ScanState& State;
    /// The device of the start being walked, which the walk keeps to when asked to.
    std::uint64_t StartDevice = 0;
    FileReporter Reporting;
    std::unique_ptr<Dispatch> Dispatcher;
    Exclusions Excluded;
    Poco::Timestamp LastStart;
};

} // namespace ScanEngine

#endif
