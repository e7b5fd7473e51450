#include "scanclient/Walk.h"

#include "qztools/File"
#include "scanclient/AtOnce.h"
#include "scanclient/Exchange.h"
#include "scanclient/InFlight.h"
#include "scanclient/ScanClient.h"

#include <Poco/DirectoryIterator.h>
#include <Poco/Thread.h>

namespace ScanEngine
{

namespace
{

constexpr long PAUSE_STEP_MS = 1000;

} // namespace

Walk::Walk(ScanClient& client) : Client(client), Reporting(client)
{
    const unsigned int n = Client.concurrencyAllowed();
    if (n == 1)
        Files = std::make_unique<AtOnce>(Reporting);
    else
        Files = std::make_unique<InFlight>(Reporting, Client.SocketPath, Client.bounds(), n,
                                           Client.RetryPause);
}

Walk::~Walk() = default;

void Walk::run(const std::function<void()>& body)
{
    // However the walk ends, its exchanges are over when it returns.
    struct Walking
    {
        Walk*& Current;
        Walk* const Before;
        ~Walking() { Current = Before; }
    } const walking{Client.Walking, Client.Walking};
    Client.Walking = this;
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

bool Walk::waitWhilePaused()
{
    // A cancellation ends the wait too, so a task manager shutting down is not held.
    while (Client.Paused)
    {
        if (Client.isCancelled())
            return false;
        // Only the task's state tells a cancellation: a run cancelled before leaves the
        // task's event set, and its sleep then returns at once.
        if (Client.sleep(PAUSE_STEP_MS) && !Client.isCancelled())
            Poco::Thread::sleep(PAUSE_STEP_MS);
    }
    return !Client.isCancelled();
}

bool Walk::mayGoOn()
{
    if (!Client.isCancelled() && !Client.Paused)
        return true;
    Files->settle();
    return !Client.isCancelled() && waitWhilePaused();
}

void Walk::scanAt(std::string path, unsigned int levels)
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

void Walk::scanDirectory(std::string path, const QZTools::File& file, unsigned int levels)
{
    if (!file.isReadable())
    {
        Files->notice({Notice::Kind::Unreadable, path});
        return;
    }
    const std::size_t given = path.size();
    if (path.back() != '/')
        path += '/';
    if (Client.ExcludePaths.count(path) != 0)
    {
        Files->notice({Notice::Kind::Excluded, path});
        return;
    }
    try
    {
        Poco::DirectoryIterator it;
        if (!openListing(path, it))
        {
            Files->notice({Notice::Kind::Unreadable, path.substr(0, given)});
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
        // The files before the failure are reported as one at a time would have: each once
        // answered.
        const std::string line = "Error: " + Exchange::describeCurrent("unknown Exception");
        Files->settle();
        Client.Log.error(line);
        throw;
    }
}

bool Walk::openListing(const std::string& path, Poco::DirectoryIterator& it)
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

} // namespace ScanEngine
