#include "scanclient/Walk.h"

#include "qztools/File"
#include "scanclient/AtOnce.h"
#include "scanclient/InFlight.h"
#include "scanclient/PathFeed.h"
#include "scanclient/ScanState.h"

#include <Poco/DirectoryIterator.h>
#include <Poco/Logger.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <sys/resource.h>

namespace ScanEngine
{

namespace
{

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

Walk::Walk(const ScanState& state) : State(state), Reporting(state), Excluded(state.ExcludePaths)
{
    const unsigned int n = inFlightAllowed();
    if (n == 1)
        Dispatcher = std::make_unique<AtOnce>(Reporting);
    else
        Dispatcher = std::make_unique<InFlight>(Reporting, State.SocketPath, State.Bounds, n,
                                                State.RetryPause, State.Lookup);
}

Walk::~Walk() = default;

unsigned int Walk::inFlightAllowed() const
{
    const unsigned int wanted = State.Concurrency;
    rlimit limit{};
    if (wanted == 1 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    const rlim_t taken = openDescriptors() + DESCRIPTOR_RESERVE;
    const rlim_t room = limit.rlim_cur > taken ? limit.rlim_cur - taken : 0;
    if (room >= wanted)
        return wanted;
    const unsigned int allowed = room > 1 ? static_cast<unsigned int>(room) : 1;
    State.Log.information("ScanClient: " + std::to_string(allowed) +
                          " files in flight instead of " + std::to_string(wanted) +
                          ": the descriptor limit is " + std::to_string(limit.rlim_cur));
    return allowed;
}

ORVEX::HostLookup* Walk::lookup() const
{
    return State.Lookup;
}

void Walk::run(const std::function<void()>& body)
{
    // However the walk ends, its exchanges are over when it returns.
    try
    {
        body();
        Dispatcher->settle();
    }
    catch (const WalkFailure& failure)
    {
        std::rethrow_exception(failure.Cause);
    }
}

bool Walk::mayGoOn()
{
    if (!State.isCancelled() && !State.isPaused())
        return true;
    Dispatcher->settle();
    // A cancellation ends the wait too, so a task manager shutting down is not held.
    return !State.isCancelled() && State.waitWhilePaused();
}

void Walk::scanAt(std::string path, unsigned int levels)
{
    if (!mayGoOn() || path.empty())
        return;
    const QZTools::File file(path);
    if (file.isSymLink())
        return;
    if (levels == 0)
        StartDevice = file.getDevice();
    if (file.isDir())
        scanDirectory(std::move(path), file, levels);
    else if (statusRefused(file.statusError()))
        Dispatcher->notice({Notice::Kind::NoStatus, std::move(path), file.statusError(), levels});
    else
        Dispatcher->file(std::move(path), levels,
                         FileIdentity::of(file.getDevice(), file.getInode(), file.getSize(),
                                          file.getBirthTime(), file.getChangeTime()));
}

void Walk::scanStart(std::string path, bool given)
{
    if (!mayGoOn() || path.empty())
        return;
    // The system would take the path up to its NUL, another file, maybe the tree above it.
    if (path.find('\0') != std::string::npos)
    {
        Dispatcher->notice({Notice::Kind::HoldsNul, std::move(path)});
        return;
    }
    const std::string above = Excluded.above(path);
    if (!above.empty())
    {
        excluded(above);
        return;
    }
    const int error = given ? QZTools::File(path).statusError() : 0;
    // Met in a tree, a vanished entry is a race the server's answer tells of; given, a path
    // that names nothing is a mistake of whoever gave it.
    if (error == ENOENT || error == ENOTDIR)
        Dispatcher->notice({Notice::Kind::Missing, std::move(path)});
    else
        scanAt(std::move(path), 0);
}

void Walk::scanEach(const std::function<bool(std::string&)>& next, bool given)
{
    std::string path;
    for (;;)
    {
        if (State.isCancelled())
            return;
        try
        {
            if (!next(path))
                return;
        }
        catch (const WalkFailure&)
        {
            throw;
        }
        catch (...)
        {
            // One at a time, every file before would have been reported by now.
            Dispatcher->settle();
            throw;
        }
        // Files of the paths before may still be in flight: the last path's time runs from
        // its own start to its last file.
        LastStart.update();
        scanStart(path, given);
    }
}

bool Walk::take(PathFeed& feed, std::string& path)
{
    // A hook that cancels while answers are reported (a failed echo) ends the wait too.
    Dispatcher->reportUntil([&] { return feed.ready() || State.isCancelled(); });
    return !State.isCancelled() && feed.take(path);
}

void Walk::wake()
{
    Dispatcher->wake();
}

void Walk::excluded(const std::string& directory)
{
    if (Excluded.firstTold(directory))
        Dispatcher->notice({Notice::Kind::Excluded, directory});
}

void Walk::scanDirectory(std::string path, const QZTools::File& file, unsigned int levels)
{
    if (State.OneFileSystem && levels > 0 && file.getDevice() != StartDevice)
    {
        Dispatcher->notice({Notice::Kind::OtherFileSystem, std::move(path)});
        return;
    }
    if (!file.isReadable())
    {
        Dispatcher->notice({Notice::Kind::Unreadable, path});
        return;
    }
    const std::size_t given = path.size();
    if (path.back() != '/')
        path += '/';
    if (Excluded.excludes(path))
    {
        excluded(path);
        return;
    }
    try
    {
        // Deeper than the levels that keep their listing open, a directory is read whole and
        // closed before its entries are walked: the descriptors stay bounded at any depth, and
        // the memory of a wide directory is only spent below those levels.
        const bool listed =
            levels < State.ListingsOpen ? scanListing(path, levels) : scanReadWhole(path, levels);
        if (!listed)
            Dispatcher->notice({Notice::Kind::Unreadable, path.substr(0, given)});
    }
    catch (const WalkFailure&)
    {
        throw;
    }
    catch (...)
    {
        // The files before the failure are reported as one at a time would have: each once
        // answered.
        const std::string line = walkErrorLine();
        Dispatcher->settle();
        State.Log.error(line);
        throw;
    }
}

bool Walk::scanListing(const std::string& path, unsigned int levels)
{
    Poco::DirectoryIterator it;
    if (!openListing(path, it))
        return false;
    // The iterator's File already holds the entry's path text (path().toString());
    // building it a second time per entry would double the listing's cost.
    for (const Poco::DirectoryIterator end; it != end; ++it)
        scanAt(it->path(), levels + 1);
    return true;
}

bool Walk::scanReadWhole(const std::string& path, unsigned int levels)
{
    std::string directory;
    // The names one after the other, each ended by a NUL, in small blocks: a wide directory
    // costs little more than its names, and never a copy of them all while it grows.
    std::deque<char> names;
    {
        Poco::DirectoryIterator it;
        if (!openListing(path, it))
            return false;
        // The entry's text is the one the iterator gives: its directory, then its name.
        if (it != Poco::DirectoryIterator())
            directory = it.path().parent().toString();
        for (const Poco::DirectoryIterator end; it != end; ++it)
        {
            names.insert(names.end(), it.name().begin(), it.name().end());
            names.push_back('\0');
        }
    }
    while (!names.empty())
    {
        const auto end = std::find(names.begin(), names.end(), '\0');
        std::string entry = directory;
        entry.append(names.begin(), end);
        // A name is let go of once its entry's path is made.
        names.erase(names.begin(), std::next(end));
        scanAt(std::move(entry), levels + 1);
    }
    return true;
}

bool Walk::statusRefused(int error)
{
    // An entry gone since it was listed (or below one that is) is asked about like a file, as
    // a race the server's answer tells of.
    return error != 0 && error != ENOENT && error != ENOTDIR;
}

bool Walk::openListing(const std::string& path, Poco::DirectoryIterator& it)
{
    try
    {
        it = Poco::DirectoryIterator(path);
        return true;
    }
    catch (const Poco::FileException& e)
    {
        // A directory removed since its status was taken, or whose permissions changed since
        // its read test, is a race, not a failure of the scan: it is skipped like an
        // unreadable one. Any other refusal ends the walk.
        if (e.code() == EACCES || e.code() == EPERM || !QZTools::File(path).isDir())
            return false;
        throw;
    }
}

} // namespace ScanEngine
