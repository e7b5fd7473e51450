#include "scanclient/FileReporter.h"

#include "scanclient/Exchange.h"
#include "scanclient/ExchangePool.h"
#include "scanclient/LiveAttempts.h"
#include "scanclient/NoServerException.h"
#include "scanclient/Outage.h"
#include "scanclient/PoolAttempts.h"
#include "scanclient/Reply.h"
#include "scanclient/ScanState.h"

#include <Poco/Error.h>
#include <Poco/Logger.h>

namespace ScanEngine
{

void FileReporter::begin(std::string& path, FileIdentity identity, Counted counted)
{
    State.reporting(path, identity);
    Counting = counted;
    State.Hooks.OnScanStart(path);
}

void FileReporter::askNow(std::string path, FileIdentity identity)
{
    begin(path, identity, Counted::Yes);
    LiveAttempts live(Asker, request(path));
    finish(path, live);
}

void FileReporter::report(FileJob& file, ExchangePool& pool)
{
    try
    {
        std::string path = file.Path;
        begin(path, file.Identity, Counted::Yes);
        if (path == file.Path)
        {
            PoolAttempts made(Asker, pool, file);
            finish(path, made);
            return;
        }
        // The answer was for the path before the hook: ask for the one it left.
        pool.drop(file);
        LiveAttempts live(Asker, request(path));
        finish(path, live);
    }
    catch (const WalkFailure&)
    {
        throw;
    }
    catch (...)
    {
        failAt(file.Levels);
    }
}

std::string walkErrorLine()
{
    return "Error: " + Exchange::describeCurrent("unknown Exception");
}

void FileReporter::failAt(unsigned int levels)
{
    // One at a time, the failure would have crossed the file's own directory levels, each
    // logging it.
    const std::string line = walkErrorLine();
    for (unsigned int i = 0; i < levels; ++i)
        State.Log.error(line);
    throw WalkFailure{std::current_exception()};
}

void FileReporter::finish(std::string& path, AttemptSource& source)
{
    Outage outage(State.SocketPath);
    std::string reply = Asker.ask(source, outage);
    record(path, reply, Asker.attempts());
    if (outage.gone())
        throw WalkFailure{
            std::make_exception_ptr(NoServerException(State.SocketPath, outage.reason()))};
}

void FileReporter::notice(const Notice& notice)
{
    std::string path = notice.Path;
    switch (notice.What)
    {
    case Notice::Kind::Unreadable:
        State.Log.information("ScanClient: cannot read:" + path);
        State.Hooks.OnDirectorySkipped(path);
        break;
    case Notice::Kind::Excluded:
        State.Log.information("Excluding Dir: " + path);
        State.Hooks.OnDirectoryExcluded(path);
        break;
    case Notice::Kind::OtherFileSystem:
        State.Hooks.OnOtherFileSystem(path);
        break;
    case Notice::Kind::NoStatus:
    case Notice::Kind::HoldsNul:
        recordUnclassified(notice);
        break;
    case Notice::Kind::Missing:
        State.Hooks.OnNoMatch(path);
        break;
    }
}

void FileReporter::recordUnclassified(const Notice& entry)
{
    try
    {
        // Sent to the server, a path whose type is unknown would be read as a file, and the
        // tree below it, if it is a directory, would pass for clean. OnStatusUnread already
        // sees it as the current file.
        State.reporting(entry.Path, FileIdentity());
        std::string path = entry.Path;
        if (entry.What == Notice::Kind::NoStatus)
            State.Hooks.OnStatusUnread(path, entry.Error);
        path = entry.Path;
        begin(path, FileIdentity(), Counted::Yes);
        // The path is kept whole, NUL and all: cut there, it would name another file.
        const std::string reason = entry.What == Notice::Kind::HoldsNul
                                       ? "a NUL byte in the path"
                                       : Poco::Error::getMessage(entry.Error);
        std::string reply = "ERROR: " + entry.Path + ": cannot access: " + reason;
        record(path, reply, 0);
    }
    catch (...)
    {
        failAt(entry.Levels);
    }
}

std::string FileReporter::request(const std::string& path) const
{
    return Asker.request("scan:", path);
}

void FileReporter::askAndRecord(std::string name, const std::string& request)
{
    // Not one of the files scanned: the counts stay those of the files.
    begin(name, FileIdentity(), Counted::No);
    LiveAttempts live(Asker, request);
    Outage outage(State.SocketPath);
    std::string reply = Asker.ask(live, outage);
    record(name, reply, Asker.attempts());
}

void FileReporter::record(std::string& name, std::string& reply, unsigned int attempts)
{
    if (Counting == Counted::Yes)
        State.countFile();
    const Reply::Class kind = Reply::classify(reply);
    State.replied(kind, attempts);
    switch (kind)
    {
    case Reply::Class::Clean:
        break;
    case Reply::Class::Failed:
    case Reply::Class::Empty:
        State.addToErrorReport(name, reply);
        break;
    case Reply::Class::Infected:
        State.addToVirusReport(name, reply);
        State.Hooks.OnVirusFound(name, reply);
        State.countVirus();
        break;
    }
    State.Hooks.OnScanDone(reply);
}

} // namespace ScanEngine
