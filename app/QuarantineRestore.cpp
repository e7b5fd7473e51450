/*
 * Puts a quarantined file back where its manifest record says, or into a folder the caller names.
 * The path is split into folder and name, the folder and its manifest are checked and opened, and
 * the newest record of the name supplies the target, owner and mode. putBack then renames or
 * copies the file, and only after that is a "restored" record appended. From the opening on, both
 * folders are used through descriptors, so exchanging a path meanwhile does not redirect the work.
 */
#include "app/QuarantineRestore.h"

#include "app/FileMover.h"
#include "app/FolderWalk.h"
#include "app/QuarantineManifest.h"
#include "app/QuarantineRecord.h"
#include "app/TerminalText.h"

#include <Poco/Logger.h>
#include <Poco/Path.h>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

/// The owner, then the mode: a change of owner clears the set-user-ID bits.
void setOwnerAndMode(int file, const QuarantineRecord& record)
{
    // Where the system does not let it (not the owner, not root), the file keeps the
    // restorer's.
    if (::fchown(file, static_cast<uid_t>(record.Owner), static_cast<gid_t>(record.Group)) != 0 &&
        errno != EPERM)
        FileMover::fail("cannot give it its owner", errno);
    if (::fchmod(file, record.Mode) != 0)
        FileMover::fail("cannot give it its mode", errno);
}

/// The folder a record's file goes back to: the one it left, or the one named; throws the
/// reason it cannot be used.
Descriptor targetFolder(const QuarantineRecord& record, const std::string& into, std::string& shown)
{
    // A folder named by the caller is not compared with the record, so this is also the way for
    // records that hold no device and inode.
    if (!into.empty())
    {
        shown = FolderWalk::absolute(into);
        return FolderWalk::readable(FolderWalk::open(shown).get(), shown);
    }
    shown = FolderWalk::split(record.Original).Folder;
    if (record.FolderInode == 0)
        throw std::runtime_error("its record does not say which folder it left: name one with "
                                 "--restore-into");
    // The comparison below is made on the opened folder, and that same descriptor leads to the one
    // returned.
    Descriptor folder = FolderWalk::open(shown);
    struct stat status = {};
    if (::fstat(folder.get(), &status) != 0)
        FileMover::fail(shown, errno);
    // A folder of that path made since, or one a link now stands for, is not where the file
    // was: its owner may have made it so that root writes there.
    if (status.st_dev != record.FolderDevice || status.st_ino != record.FolderInode)
        throw std::runtime_error("the folder " + shown + " is not the one the file left");
    return FolderWalk::readable(folder.get(), shown);
}

} // namespace

void QuarantineRestore::restore(const std::string& quarantined, const std::string& into)
{
    const std::string path = Poco::Path(quarantined).makeAbsolute().toString();
    const FolderWalk::Split where = FolderWalk::split(path);
    // The manifest lives in the same folder as the files but is never one of them.
    if (where.Name.empty() || where.Name == QuarantineManifest::NAME)
        throw std::runtime_error("--restore " + quarantined + ": not a quarantined file");
    // Declared outside the try because both are needed until the end: putBack takes the file out
    // of this folder, and the manifest gets the new record.
    Descriptor folder;
    std::unique_ptr<QuarantineManifest> manifest;
    try
    {
        folder = QuarantineManifest::trustedFolder(where.Folder);
        manifest = std::make_unique<QuarantineManifest>(folder.get(), false, where.Folder);
    }
    catch (const std::runtime_error& e)
    {
        throw std::runtime_error("--restore " + quarantined + ": " + e.what());
    }
    QuarantineRecord record;
    if (!manifest->last(where.Name, record))
        throw std::runtime_error("--restore " + quarantined + ": no record of it in " +
                                 where.Folder + "/" + QuarantineManifest::NAME);
    // Only the newest record counts: a file quarantined later under the same name has a newer one
    // and can be restored.
    if (record.Action == "restored")
        throw std::runtime_error("--restore " + quarantined + ": restored before, to " +
                                 record.Original);
    const std::string shownPath = TerminalText::forStandardError(path);
    std::string target;
    try
    {
        std::string directoryShown;
        const Descriptor directory = targetFolder(record, into, directoryShown);
        // The file gets the last part of its original path, not its name in the quarantine:
        // x.doc.1 that came from /home/a/x.doc goes back as x.doc, also into a named folder.
        target = FolderWalk::joined(directoryShown, FolderWalk::split(record.Original).Name);
        putBack(folder.get(), where.Name, directory.get(), FolderWalk::split(target).Name, record);
        // The new record tells which folder the file went to, which with a named folder differs
        // from the one it left.
        struct stat status = {};
        if (::fstat(directory.get(), &status) == 0)
        {
            record.FolderDevice = status.st_dev;
            record.FolderInode = status.st_ino;
        }
    }
    catch (const std::runtime_error& e)
    {
        throw std::runtime_error("Not restored " + path + ": " + e.what());
    }
    // The old record is reused: Name must stay, since that is what a later lookup matches, and
    // size, mode and owner are carried over.
    record.Time = QuarantineRecord::now();
    record.Action = "restored";
    record.Original = target;
    // The file is already back by now, so a failure here is reported as restored but not recorded.
    try
    {
        manifest->append(record);
    }
    catch (const std::runtime_error& e)
    {
        throw std::runtime_error("Restored " + path + " to " + target +
                                 ", but not recorded: " + e.what());
    }
    Log.information("Restored " + shownPath + " to " + TerminalText::forStandardError(target));
}

void QuarantineRestore::putBack(int folder, const std::string& name, int directory,
                                const std::string& target, const QuarantineRecord& record)
{
    Descriptor file(
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    struct stat status = {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0)
        FileMover::fail("cannot open it", errno);
    // Checked on the open file; O_NOFOLLOW has already made a link fail to open.
    if (!S_ISREG(status.st_mode))
        throw std::runtime_error("the quarantined name is not a regular file");
    struct stat there = {};
    if (::fstat(directory, &there) != 0)
        FileMover::fail("cannot read its folder", errno);
    // An early refusal, before owner and mode are touched. Something may still appear under the
    // name afterwards, so the EEXIST checks below are needed as well.
    if (FileMover::taken(directory, target))
        throw std::runtime_error("something is there now, left as it is");
    // A rename works only within one file system; equal device numbers choose it, and otherwise
    // the file is copied and then removed from the quarantine.
    if (there.st_dev == status.st_dev)
    {
        // Still in the quarantine folder, which no one else can enter: owner and mode go to
        // this very file before any other user can reach it by its name.
        setOwnerAndMode(file.get(), record);
        const int error = FileMover::renameNoReplace(folder, name, directory, target);
        if (error == EEXIST)
            throw std::runtime_error("something is there now, left as it is");
        if (error != 0)
            FileMover::fail("cannot move it back", error);
        FileMover::syncDirectory(directory, "restored, but its folder cannot be synced");
        return;
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    // Asked before copying, so that a lack of room shows before any data is written.
    FileMover::checkRoom(file.get(), size, directory);
    FileMover::Unnamed copy = FileMover::copyUnnamed(file.get(), directory, size);
    try
    {
        // The copy gets its owner and mode before its name, so nobody finds it under the target
        // name with the wrong ones.
        setOwnerAndMode(copy.File.get(), record);
        const int error = FileMover::name(copy, directory, target);
        if (error == EEXIST)
            throw std::runtime_error("something is there now, left as it is");
        if (error != 0)
            FileMover::fail("cannot copy it back", error);
    }
    catch (...)
    {
        // Covers a failed owner or mode as well as a taken name; the quarantined file is still
        // untouched at this point.
        FileMover::discard(copy, directory);
        throw;
    }
    // Must come before the unlink: if the system crashed with the original removed and the new
    // name not yet on disk, the file could be lost.
    FileMover::syncDirectory(directory, "restored, but its folder cannot be synced");
    if (::unlinkat(folder, name.c_str(), 0) != 0)
        FileMover::fail("restored, but the quarantined copy stays", errno);
}
