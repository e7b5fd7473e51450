/*
 * Wraps the system calls under a file move or copy. Files are told apart by device and inode: a
 * caller takes a status first, then passes it to openForReading() or stillThere() to notice a name
 * that now holds another file. copyToTemporary() leaves its copy under a temporary name, from
 * which renameNoReplace() can give it a final one. openEntry() and renameNoReplace() hand back the
 * errno for the caller to judge, where the copying and syncing calls throw through fail().
 */
#include "app/FileMover.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace
{

constexpr std::size_t COPY_BLOCK = 1 << 16;

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Reads by explicit offset, so the source's own file position is neither used nor moved. A regular
// file of 70000 bytes gives reads of 65536, 4464 and then 0, which ends the loop.
void copyAll(int source, int target)
{
    char block[COPY_BLOCK];
    for (off_t offset = 0;;)
    {
        const std::size_t got =
            FileMover::readAt(source, block, sizeof block, offset, "cannot read it");
        if (got == 0)
            return;
        FileMover::writeAll(target, block, got, "cannot copy it");
        offset += static_cast<off_t>(got);
    }
}

} // namespace

void FileMover::fail(const std::string& what, int error)
{
    throw std::runtime_error(what + ": " + std::strerror(error));
}

std::size_t FileMover::readAt(int fd, char* block, std::size_t size, off_t offset,
                              const std::string& what)
{
    for (;;)
    {
        const ssize_t got = ::pread(fd, block, size, offset);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            fail(what, errno);
    }
}

void FileMover::writeAll(int fd, const char* data, std::size_t size, const std::string& what)
{
    while (size > 0)
    {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A write that returns 0 sets no errno, so ENOSPC is given; trying again could loop
        // forever.
        if (written <= 0)
            fail(what, written < 0 ? errno : ENOSPC);
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

Descriptor FileMover::openDirectory(const std::string& path, bool followLink)
{
    Descriptor dir(
        ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW)));
    if (!dir.valid())
        fail(path, errno);
    return dir;
}

Descriptor FileMover::openEntry(int dir, const std::string& name, int& error)
{
    Descriptor entry(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    error = entry.valid() ? 0 : errno;
    return entry;
}

Descriptor FileMover::openForReading(int dir, const std::string& name, const struct stat& seen)
{
    // Opened once its status showed a regular file, so that no device or FIFO is opened.
    Descriptor file(
        ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid())
        fail("cannot open it", errno);
    struct stat now = {};
    if (::fstat(file.get(), &now) != 0)
        fail("cannot open it", errno);
    // The name may have passed to another file between the status and the open. The check is made
    // on the open descriptor, which a later rename cannot redirect.
    if (!sameFile(now, seen))
        throw std::runtime_error("another file is there now");
    return file;
}

bool FileMover::stillThere(int dir, const std::string& name, const struct stat& seen)
{
    struct stat now = {};
    return ::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, seen);
}

bool FileMover::taken(int dir, const std::string& name)
{
    struct stat now = {};
    // An error other than ENOENT counts as taken, so a name is free only when the system says
    // nothing is there.
    return ::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

int FileMover::renameNoReplace(int fromDir, const std::string& from, int toDir,
                               const std::string& to)
{
    if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a hard link never replaces either.
    if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) != 0)
        return errno;
    // Both names lead to the file at this point. When the old one cannot be removed, the new one
    // is unlinked again, so that a failed move does not leave two.
    if (::unlinkat(fromDir, from.c_str(), 0) != 0)
    {
        // Saved first, since the next call may overwrite errno.
        const int error = errno;
        ::unlinkat(toDir, to.c_str(), 0);
        return error;
    }
    return 0;
}

std::string FileMover::copyToTemporary(int source, int dir)
{
    static std::atomic<unsigned int> made{0};
    std::string name;
    Descriptor target;
    // A name left behind by an earlier process with the same id gives EEXIST, and the loop tries
    // the next number.
    while (!target.valid())
    {
        name = ".lumclient-" + std::to_string(::getpid()) + "-" + std::to_string(made++);
        target = Descriptor(::openat(dir, name.c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!target.valid() && errno != EEXIST)
            fail("cannot copy it", errno);
    }
    try
    {
        copyAll(source, target.get());
        // Synced before the name is returned, so that a caller never renames a copy whose data has
        // not been flushed.
        if (::fsync(target.get()) != 0)
            fail("cannot copy it", errno);
    }
    catch (...)
    {
        ::unlinkat(dir, name.c_str(), 0);
        throw;
    }
    return name;
}

void FileMover::syncDirectory(int dir, const std::string& what)
{
    if (::fsync(dir) != 0)
        fail(what, errno);
}
