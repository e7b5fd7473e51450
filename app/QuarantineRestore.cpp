/*
 * Puts a quarantined file back by what the manifest last said of its name. restore checks the name
 * and the record, putBack moves the file, and only then is a "restored" record appended. putBack
 * tries a plain rename first and falls back to copy, rename and unlink when the two folders are on
 * different file systems. Both ways end in a rename that refuses a taken name.
 */
#include "app/QuarantineRestore.h"

#include "app/FileMover.h"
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

/// A path cut into its directory and its last name.
struct Split
{
    std::string Directory;
    std::string Name;
};

// Needs a path with a slash in it. "/a/b" gives "/a" and "b", "/b" gives "/" and "b", and "/a/"
// gives an empty name.
Split split(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

/// The owner, then the mode: a change of owner clears the set-user-ID bits.
void setOwnerAndMode(int dir, const std::string& name, const QuarantineRecord& record)
{
    // Where the system does not let it (not the owner, not root), the file keeps the
    // restorer's.
    ::fchownat(dir, name.c_str(), static_cast<uid_t>(record.Owner),
               static_cast<gid_t>(record.Group), AT_SYMLINK_NOFOLLOW);
    ::fchmodat(dir, name.c_str(), record.Mode, 0);
}

} // namespace

void QuarantineRestore::restore(const std::string& quarantined)
{
    // Made absolute so that split finds a slash even for a bare name. A trailing slash survives
    // and leaves the name empty, which is refused below, as is the manifest itself.
    const std::string path = Poco::Path(quarantined).makeAbsolute().toString();
    const Split where = split(path);
    if (where.Name.empty() || where.Name == QuarantineManifest::NAME)
        throw std::runtime_error("--restore " + quarantined + ": not a quarantined file");
    const Descriptor folder = FileMover::openDirectory(where.Directory);
    // Opened without create: a folder that has no manifest is an error and does not get a new one.
    QuarantineManifest manifest(folder.get(), false);
    QuarantineRecord record;
    if (!manifest.last(where.Name, record))
        throw std::runtime_error("--restore " + quarantined + ": no record of it in " +
                                 where.Directory + "/" + QuarantineManifest::NAME);
    // Only the last record counts, so a name that was restored and later used for another
    // quarantined file can be restored again.
    if (record.Action == "restored")
        throw std::runtime_error("--restore " + quarantined + ": restored before, to " +
                                 record.Original);
    // The file goes back before the manifest says so; when putBack throws, the last record stays
    // as it was.
    putBack(folder.get(), where.Name, record);
    record.Time = QuarantineRecord::now();
    record.Action = "restored";
    manifest.append(record);
    Log.information("Restored " + TerminalText::forStandardError(path) + " to " +
                    TerminalText::forStandardError(record.Original));
}

void QuarantineRestore::putBack(int folder, const std::string& name, const QuarantineRecord& record)
{
    const std::string subject = "--restore to " + record.Original;
    int error = 0;
    const Descriptor entry = FileMover::openEntry(folder, name, error);
    struct stat status = {};
    if (error != 0 || ::fstat(entry.get(), &status) != 0)
        FileMover::fail(subject, error != 0 ? error : errno);
    if (!S_ISREG(status.st_mode))
        throw std::runtime_error(subject + ": the quarantined name is not a regular file");
    const Split target = split(record.Original);
    const Descriptor directory = FileMover::openDirectory(target.Directory, true);
    // On one file system this single step does it all, and the file is never at both paths or at
    // neither.
    error = FileMover::renameNoReplace(folder, name, directory.get(), target.Name);
    if (error == EEXIST)
        throw std::runtime_error(subject + ": something is there now, left as it is");
    if (error == 0)
    {
        setOwnerAndMode(directory.get(), target.Name, record);
        FileMover::syncDirectory(directory.get(), subject);
        return;
    }
    // EXDEV alone leads to the copy; any other error ends the restore with the file still in the
    // folder.
    if (error != EXDEV)
        FileMover::fail(subject, error);
    const Descriptor source = FileMover::openForReading(folder, name, status);
    // The copy is made in the target's directory, so that the rename to its final name stays on
    // one file system. Owner and mode are set while it still has the temporary name, so the final
    // name never shows a half-made file.
    const std::string temporary = FileMover::copyToTemporary(source.get(), directory.get());
    setOwnerAndMode(directory.get(), temporary, record);
    error = FileMover::renameNoReplace(directory.get(), temporary, directory.get(), target.Name);
    if (error != 0)
    {
        ::unlinkat(directory.get(), temporary.c_str(), 0);
        // The name may have been taken during the copy, and the EXDEV of the first rename need not
        // have told of a name already there.
        if (error == EEXIST)
            throw std::runtime_error(subject + ": something is there now, left as it is");
        FileMover::fail(subject, error);
    }
    // The new name is synced before the quarantined copy is removed, so a crash between the two
    // leaves a spare copy and not a lost file. When the removal fails, the throw also keeps
    // restore from recording the file as restored.
    FileMover::syncDirectory(directory.get(), subject);
    if (::unlinkat(folder, name.c_str(), 0) != 0)
        FileMover::fail(subject + ": restored, but the quarantined copy stays", errno);
}
