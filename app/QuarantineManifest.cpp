/*
 * Keeps a text log in a folder that is already open and looks records up in it by name. The
 * constructor's header and append's lines both go through write, which notes the file's size,
 * writes, syncs, and cuts the file back to that size when a step fails. A lookup reads the whole
 * file again and lets later lines win over earlier ones.
 */
#include "app/QuarantineManifest.h"

#include "app/FileMover.h"
#include "app/QuarantineRecord.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const std::string HEADER = "# lumclient quarantine manifest: TIME\tACTION\tORIGINAL\tNAME\tSIZE\t"
                           "MODE\tOWNER\tGROUP\tREPLY\n";
const std::string WHAT = "cannot write the manifest";

} // namespace

const std::string QuarantineManifest::NAME = "lumclient.manifest";

QuarantineManifest::QuarantineManifest(int dir, bool create)
    : File(::openat(dir, NAME.c_str(),
                    O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0), 0600))
{
    if (!File.valid())
        FileMover::fail(create ? WHAT : "cannot read the manifest", errno);
    struct stat status = {};
    if (::fstat(File.get(), &status) != 0)
        FileMover::fail(WHAT, errno);
    // O_NOFOLLOW has refused a symbolic link; this refuses a device, FIFO or the like under that
    // name, judged on the open descriptor and not on the path.
    if (!S_ISREG(status.st_mode))
        FileMover::fail(WHAT, EINVAL);
    // A file that was there but empty gets the header too. Syncing the folder makes the new name
    // itself last, not just its content.
    if (create && status.st_size == 0)
    {
        write(HEADER);
        FileMover::syncDirectory(dir, WHAT);
    }
}

void QuarantineManifest::append(const QuarantineRecord& record)
{
    write(record.line());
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

bool QuarantineManifest::last(const std::string& name, QuarantineRecord& found) const
{
    std::string text;
    char block[1 << 16];
    // The text's own size is the next offset, so the loop ends at the first read that gives
    // nothing.
    for (std::size_t got = 0;
         (got = FileMover::readAt(File.get(), block, sizeof block, static_cast<off_t>(text.size()),
                                  "cannot read the manifest")) > 0;)
        text.append(block, got);
    bool any = false;
    std::string::size_type start = 0;
    // Only text ended by LF is parsed, so an unfinished last line is ignored.
    for (std::string::size_type end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
    {
        QuarantineRecord record;
        if (QuarantineRecord::parse(text.substr(start, end - start), record) && record.Name == name)
        {
            // No stop at the first match: a name recorded as moved and later as restored gives the
            // restored record.
            found = record;
            any = true;
        }
    }
    return any;
}
