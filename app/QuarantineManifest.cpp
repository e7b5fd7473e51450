/*
 * Keeps the log of a quarantine folder as an append-only text file and reads it back. Opening
 * checks the file through its own descriptor before a byte of it is used. No record is cached:
 * last and records read the whole file anew on each call, while append and takeBack change only
 * its end, with BeforeLast carrying the size from one to the other.
 */
#include "app/QuarantineManifest.h"

#include "app/FileMover.h"
#include "app/FolderWalk.h"
#include "app/QuarantineRecord.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The leading # makes QuarantineRecord::parse skip this line; the names stand in the order in
// which QuarantineRecord::line writes the fields.
const std::string HEADER = "# lumclient quarantine manifest: TIME\tACTION\tORIGINAL\tNAME\tSIZE\t"
                           "MODE\tOWNER\tGROUP\tREPLY\tFOLDERDEVICE\tFOLDERINODE\n";
const std::string WHAT = "cannot write the manifest";

std::string octal(mode_t mode)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned int>(mode & 07777));
    return text;
}

} // namespace

const std::string QuarantineManifest::NAME = "lumclient.manifest";

QuarantineManifest::QuarantineManifest(int dir, bool create, const std::string& folder)
    : File(::openat(dir, NAME.c_str(),
                    O_RDWR | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC |
                        (create ? O_CREAT : 0),
                    0600))
{
    const std::string path = folder + "/" + NAME;
    if (!File.valid() && errno == ELOOP)
        throw std::runtime_error(path + ": a symbolic link, not followed");
    if (!File.valid())
        FileMover::fail(create ? WHAT : "cannot read the manifest", errno);
    // Status of the open file, not of the path, so the checks below hold for the very file that is
    // read and written later.
    struct stat status = {};
    if (::fstat(File.get(), &status) != 0)
        FileMover::fail(WHAT, errno);
    // Made now, it has the mode whatever the umask.
    if (create && status.st_size == 0 && status.st_uid == ::geteuid() &&
        ::fchmod(File.get(), 0600) == 0)
        status.st_mode = (status.st_mode & ~07777) | 0600;
    // What it records decides where a restore writes: only this user may have written it.
    if (!S_ISREG(status.st_mode))
        throw std::runtime_error(path + ": not a regular file");
    if (status.st_uid != ::geteuid())
        throw std::runtime_error(path + " belongs to uid " + std::to_string(status.st_uid));
    // The comparison is exact: a stricter mode such as 0400 is refused like 0644.
    if ((status.st_mode & 07777) != 0600)
        throw std::runtime_error(path + " has the mode " + octal(status.st_mode) + ", not 0600");
    // Also true for an empty file found there. Syncing the folder makes the new name itself last
    // through a crash, which syncing the file alone need not do.
    if (create && status.st_size == 0)
    {
        write(HEADER);
        FileMover::syncDirectory(dir, WHAT);
    }
}

void QuarantineManifest::append(const QuarantineRecord& record)
{
    struct stat status = {};
    if (::fstat(File.get(), &status) != 0)
        FileMover::fail(WHAT, errno);
    // A crash in the middle of a record leaves it cut short: ended here, it cannot swallow
    // this one. It recorded nothing done, as a record is synced before what it tells.
    char lastByte = '\n';
    if (status.st_size > 0)
        FileMover::readAt(File.get(), &lastByte, 1, status.st_size - 1, WHAT);
    write((lastByte == '\n' ? "" : "\n") + record.line());
    // The size before any line end added above, so taking back restores the old end exactly: a
    // file of 120 bytes ending in a cut line goes back to 120.
    BeforeLast = status.st_size;
}

void QuarantineManifest::takeBack()
{
    if (BeforeLast >= 0 && ::ftruncate(File.get(), BeforeLast) == 0)
        ::fsync(File.get());
    // Only one record can be taken back; a second call does nothing until the next append.
    BeforeLast = -1;
}

void QuarantineManifest::write(const std::string& text)
{
    struct stat status = {};
    if (::fstat(File.get(), &status) != 0)
        FileMover::fail(WHAT, errno);
    try
    {
        FileMover::writeAll(File.get(), text.data(), text.size(), WHAT);
        if (::fsync(File.get()) != 0)
            FileMover::fail(WHAT, errno);
    }
    catch (...)
    {
        // A line cut short would end in the next record's first field.
        if (::ftruncate(File.get(), status.st_size) == 0)
            ::fsync(File.get());
        throw;
    }
}

Descriptor QuarantineManifest::trustedFolder(const std::string& path)
{
    const Descriptor folder = FolderWalk::trusted(path, ::geteuid());
    return FolderWalk::readable(folder.get(), path);
}

// A name can have several records, as a restore appends another one under the same name. The loop
// runs to the end so that the newest wins; found is left untouched when no record matches.
bool QuarantineManifest::last(const std::string& name, QuarantineRecord& found) const
{
    bool any = false;
    for (QuarantineRecord& record : records())
        if (record.Name == name)
        {
            found = std::move(record);
            any = true;
        }
    return any;
}

std::vector<QuarantineRecord> QuarantineManifest::records() const
{
    std::string text;
    char block[1 << 16];
    // Reads at an explicit offset, the bytes held so far, until nothing more comes.
    for (std::size_t got = 0;
         (got = FileMover::readAt(File.get(), block, sizeof block, static_cast<off_t>(text.size()),
                                  "cannot read the manifest")) > 0;)
        text.append(block, got);
    std::vector<QuarantineRecord> all;
    std::string::size_type start = 0;
    // Only text closed by a line end is considered, so a cut tail at the end of the file is passed
    // over; lines that parse refuses are skipped without an error.
    for (std::string::size_type end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
    {
        QuarantineRecord record;
        if (QuarantineRecord::parse(text.substr(start, end - start), record))
            all.push_back(std::move(record));
    }
    return all;
}
