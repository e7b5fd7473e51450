#include "app/Quarantine.h"

#include "app/FileMover.h"
#include "app/FolderWalk.h"
#include "app/QuarantineManifest.h"
#include "app/QuarantineRecord.h"
#include "app/TerminalText.h"
#include "scanclient/Detection.h"

#include <Poco/Logger.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace
{

/// Names tried in the folder for one file before it gives up.
constexpr unsigned int MOST_NAMES = 100000;

/// The path with every link resolved; empty, errno set, when it cannot be.
std::string realPath(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return std::string();
    const std::string resolved = real;
    std::free(real);
    return resolved;
}

/// Whether path is root or lies below it; both real paths.
bool within(const std::string& path, const std::string& root)
{
    // The slash added to root keeps /data2 from counting as below /data. The root "/" is a case of
    // its own, since adding a slash would give "//".
    return root == "/" || path == root || path.compare(0, root.size() + 1, root + "/") == 0;
}

} // namespace

Quarantine::Quarantine(Mode mode, const std::string& dir, Poco::Logger& log)
    : Action(mode), Dir(FolderWalk::absolute(dir)), Log(log)
{
}

Quarantine::~Quarantine() = default;

std::string Quarantine::realFolder() const
{
    const std::string option = this->option();
    struct stat status = {};
    const bool exists = ::lstat(Dir.c_str(), &status) == 0;
    if (!exists && errno != ENOENT)
        FileMover::fail(option + Dir, errno);
    if (exists && S_ISLNK(status.st_mode))
        throw std::runtime_error(option + Dir + ": a symbolic link, not followed");
    if (exists && !S_ISDIR(status.st_mode))
        throw std::runtime_error(option + Dir + ": not a directory");
    // A folder still to be made is where its parent really is.
    const FolderWalk::Split where = FolderWalk::split(Dir);
    const std::string real = realPath(exists ? Dir : where.Folder);
    if (real.empty())
        FileMover::fail(option + Dir, errno);
    return exists ? real : FolderWalk::joined(real, where.Name);
}

void Quarantine::open(const std::vector<std::string>& roots)
{
    Real = realFolder();
    for (const std::string& root : roots)
        refuseTree(root);
    try
    {
        Folder = openFolder();
        Manifest = std::make_unique<QuarantineManifest>(Folder.get(), true, Dir);
    }
    catch (const std::runtime_error& e)
    {
        throw std::runtime_error(option() + Dir + ": " + e.what());
    }
}

Descriptor Quarantine::openFolder() const
{
    // Whoever else could change the folder could read what it holds, or forge the records
    // that a restore obeys.
    const uid_t me = ::geteuid();
    const FolderWalk::Split where = FolderWalk::split(Dir);
    const Descriptor parent = FolderWalk::trusted(where.Folder, me, FolderWalk::End::Above);
    const std::string& base = where.Name;
    const bool made = ::mkdirat(parent.get(), base.c_str(), 0700) == 0;
    if (!made && errno != EEXIST)
        FileMover::fail(Dir, errno);
    Descriptor folder(
        ::openat(parent.get(), base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid())
        FileMover::fail(Dir, errno);
    struct stat status = {};
    if (made && ::fchmod(folder.get(), 0700) != 0)
        FileMover::fail(Dir, errno);
    if (::fstat(folder.get(), &status) != 0)
        FileMover::fail(Dir, errno);
    FolderWalk::checkOwner(status, Dir, me, true);
    return folder;
}

void Quarantine::refuseTree(const std::string& root) const
{
    // Moved into a scanned tree, a file could be met again by the walk, and the folder's
    // own files taken for new finds.
    const std::string tree = realPath(root);
    if (!tree.empty() && within(Real, tree))
        throw std::runtime_error(option() + Dir + ": inside the scanned tree " + root);
    if (!tree.empty() && within(tree, Real))
        throw std::runtime_error(option() + Dir + ": holds the scanned tree " + root);
}

std::string Quarantine::option() const
{
    return Action == Mode::Move ? "--move " : "--copy ";
}

Quarantine::Done Quarantine::fileDone(const std::string& path, ScanEngine::FileIdentity scanned,
                                      ScanEngine::Reply::Class kind, const std::string& reply)
{
    if (kind != ScanEngine::Reply::Class::Infected)
        return {};
    const bool moving = Action == Mode::Move;
    const std::string shown = TerminalText::forStandardError(path);
    try
    {
        const std::string name = act(path, scanned, reply);
        Log.information((moving ? "Moved " : "Copied ") + shown + " to " +
                        TerminalText::forStandardError(name));
        return {moving ? "moved" : "copied", name, {}};
    }
    catch (const std::exception& e)
    {
        Log.error((moving ? "Not moved " : "Not copied ") + shown + ": " +
                  TerminalText::forStandardError(e.what()));
        return {moving ? "not-moved" : "not-copied", {}, e.what()};
    }
}

std::string Quarantine::act(const std::string& path, ScanEngine::FileIdentity scanned,
                            const std::string& reply)
{
    // Only the server's own words for this file count: a reply of any other shape (a wrong
    // address, a proxy's page) would otherwise empty the tree into the folder.
    if (!ScanEngine::Detection::exact(reply, path))
        throw std::runtime_error("the reply does not name it as infected");
    if (!scanned.known())
        throw std::runtime_error("the scan saw no status of it");
    const Found file = find(path, scanned);
    QuarantineRecord record;
    record.Time = QuarantineRecord::now();
    record.Action = Action == Mode::Move ? "moved" : "copied";
    record.Original = path;
    record.setStatus(file.Status);
    record.Reply = reply;
    struct stat folder = {};
    if (::fstat(file.Parent.get(), &folder) == 0)
    {
        record.FolderDevice = folder.st_dev;
        record.FolderInode = folder.st_ino;
    }
    if (Action == Mode::Move)
        if (const std::optional<std::string> name = renameInto(file, record))
            return *name;
    return copyInto(file, record);
}

Quarantine::Found Quarantine::find(const std::string& path, ScanEngine::FileIdentity scanned)
{
    // Below the scanned tree's top, every folder may be its owner's to swap for a link.
    const FolderWalk::Split where = FolderWalk::split(path);
    Found file{FolderWalk::open(where.Folder), where.Name, Descriptor(), {}, scanned};
    int error = 0;
    file.Entry = FileMover::openEntry(file.Parent.get(), file.Base, error);
    if (error == ENOENT)
        throw std::runtime_error("it is gone");
    if (error != 0 || ::fstat(file.Entry.get(), &file.Status) != 0)
        FileMover::fail("cannot open it", error != 0 ? error : errno);
    if (S_ISLNK(file.Status.st_mode))
        throw std::runtime_error("a symbolic link is there now");
    if (S_ISDIR(file.Status.st_mode))
        throw std::runtime_error("a directory is there now");
    if (ScanEngine::FileIdentity{file.Status.st_dev, file.Status.st_ino} != scanned)
        throw std::runtime_error("another file is there now");
    checkUnchanged(file.Entry.get(), scanned);
    if (!S_ISREG(file.Status.st_mode))
        throw std::runtime_error("not a regular file");
    return file;
}

void Quarantine::checkUnchanged(int file, ScanEngine::FileIdentity scanned)
{
    // An inode number freed and given to a new file, or a file grown since, is not the file
    // the server judged.
    if (!scanned.unchangedIn(FileMover::identityOf(file, "", AT_EMPTY_PATH)))
        throw std::runtime_error("changed since it was scanned");
}

std::string Quarantine::candidate(const std::string& base, unsigned int n)
{
    if (n == 0)
        return base;
    const std::string suffix = "." + std::to_string(n);
    // The base is cut so that the name fits: with NAME_MAX 255, a base of 255 bytes and n = 12,
    // 252 bytes stay before ".12". A short "a.txt" with n = 1 becomes "a.txt.1".
    return base.substr(0, NAME_MAX - suffix.size()) + suffix;
}

std::string Quarantine::place(const std::string& base, QuarantineRecord& record,
                              const std::function<int(const std::string&)>& rename, int& error)
{
    // Many files of one name look at each taken name once, not once each.
    unsigned int& next = Taken[base];
    for (const unsigned int last = next + MOST_NAMES; next < last; ++next)
    {
        const std::string name = candidate(base, next);
        if (FileMover::taken(Folder.get(), name))
            continue;
        record.Name = name;
        // The record is on the disk before the file is in the folder under its name.
        Manifest->append(record);
        error = rename(name);
        if (error != 0)
            Manifest->takeBack();
        if (error != EEXIST)
        {
            next += error == 0 ? 1 : 0;
            return name;
        }
    }
    throw std::runtime_error("no free name in " + Dir);
}

std::optional<std::string> Quarantine::renameInto(const Found& file, QuarantineRecord& record)
{
    struct stat folder = {};
    if (::fstat(Folder.get(), &folder) != 0 || folder.st_dev != file.Status.st_dev)
        return std::nullopt;
    int error = 0;
    const std::string name = place(
        file.Base, record,
        [&](const std::string& to)
        { return FileMover::renameNoReplace(file.Parent.get(), file.Base, Folder.get(), to); },
        error);
    if (error == EXDEV)
        return std::nullopt;
    if (error != 0)
        FileMover::fail("cannot move it", error);
    checkMoved(file, name, record);
    FileMover::syncDirectory(Folder.get(), "moved, but the folder cannot be synced");
    return name;
}

void Quarantine::checkMoved(const Found& file, const std::string& name,
                            QuarantineRecord& record) const
{
    // The name was renamed, not the file checked: whoever can write its folder could have put
    // another file there meanwhile. In the folder, the name holds still. A rename may change
    // the status change time, not the rest.
    const ScanEngine::FileIdentity moved =
        FileMover::identityOf(Folder.get(), name, AT_SYMLINK_NOFOLLOW);
    if (moved == file.Scanned && moved.Size == file.Scanned.Size &&
        (!file.Scanned.Born || moved.Stamp == file.Scanned.Stamp))
        return;
    const int error = FileMover::renameNoReplace(Folder.get(), name, file.Parent.get(), file.Base);
    if (error == 0)
        Manifest->takeBack();
    else
        recordAsItIs(name, record);
    throw std::runtime_error(error == 0
                                 ? "another file is there now"
                                 : "another file was there, and stays in the folder as " + name);
}

void Quarantine::recordAsItIs(const std::string& name, QuarantineRecord& record) const
{
    // The record told of the file scanned: a restore would give its owner and mode to this
    // one, which may be another user's, linked into the tree. Without its status, no record.
    struct stat status = {};
    const bool known = ::fstatat(Folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    Manifest->takeBack();
    if (!known)
        return;
    record.setStatus(status);
    try
    {
        Manifest->append(record);
    }
    catch (const std::runtime_error&)
    {
        // Then it has no record, and no restore takes it.
    }
}

std::string Quarantine::copyInto(const Found& file, QuarantineRecord& record)
{
    const Descriptor source = FileMover::openForReading(file.Parent.get(), file.Base, file.Status);
    checkUnchanged(source.get(), file.Scanned);
    FileMover::checkRoom(source.get(), file.Scanned.Size, Folder.get());
    FileMover::Unnamed copy = FileMover::copyUnnamed(source.get(), Folder.get(), file.Scanned.Size);
    std::string name;
    try
    {
        // Grown or changed while it was copied, the file holds what the copy does not.
        checkUnchanged(source.get(), file.Scanned);
        int error = 0;
        name = place(
            file.Base, record,
            [&](const std::string& to) { return FileMover::name(copy, Folder.get(), to); }, error);
        if (error != 0)
            FileMover::fail("cannot copy it", error);
        FileMover::syncDirectory(Folder.get(), "cannot copy it");
    }
    catch (...)
    {
        FileMover::discard(copy, Folder.get());
        throw;
    }
    if (Action == Mode::Copy)
        return name;
    // Only once the copy is whole and named on the disk does the original go, and only while
    // it holds no more than its copy.
    dropIfChanged(source.get(), file.Scanned, name);
    const std::string kept = "; its copy is " + name;
    if (!FileMover::stillThere(file.Parent.get(), file.Base, file.Status))
        throw std::runtime_error("another file is there now" + kept);
    if (::unlinkat(file.Parent.get(), file.Base.c_str(), 0) != 0)
        FileMover::fail("cannot remove it" + kept, errno);
    return name;
}

void Quarantine::dropIfChanged(int source, ScanEngine::FileIdentity scanned,
                               const std::string& name)
{
    try
    {
        checkUnchanged(source, scanned);
    }
    catch (const std::runtime_error& e)
    {
        // The folder is this user's alone. Its record goes after the copy, so that a crash
        // between leaves no file unrecorded.
        if (::unlinkat(Folder.get(), name.c_str(), 0) != 0)
            throw std::runtime_error(std::string(e.what()) + "; its copy is " + name);
        Manifest->takeBack();
        throw;
    }
}
