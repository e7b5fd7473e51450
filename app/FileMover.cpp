/*
 * Moves and copies files between open directories without overwriting what is there.
 * renameNoReplace moves within one file system; for another, copyUnnamed fills and syncs a new
 * file, name links it to its final name, and discard drops its temporary one. Two files count as
 * the same when device and inode both match. Neither renameNoReplace nor name syncs the directory:
 * a caller that needs the change to outlast a crash calls syncDirectory after it.
 */
#include "app/FileMover.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{

constexpr std::size_t COPY_BLOCK = 1 << 16;

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// The next data extent of fd at or after offset and before size, as [start, end); false when
/// there is none. A file system that cannot tell its holes gives all as data.
bool dataExtent(int fd, off_t offset, off_t size, off_t& start, off_t& end)
{
    start = ::lseek(fd, offset, SEEK_DATA);
    if (start < 0 && errno == ENXIO)
        return false;
    // Any other error means that holes cannot be told here: the rest up to size counts as one
    // extent, and an offset equal to size ends the caller's loop.
    if (start < 0)
    {
        start = offset;
        end = size;
        return offset < size;
    }
    end = ::lseek(fd, start, SEEK_HOLE);
    if (end < 0 || end > size)
        end = size;
    return start < size;
}

void writeAt(int fd, const char* data, std::size_t size, off_t offset)
{
    while (size > 0)
    {
        const ssize_t written = ::pwrite(fd, data, size, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            FileMover::fail("cannot copy it", written < 0 ? errno : ENOSPC);
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
    }
}

void copyData(int source, int target, off_t size)
{
    char block[COPY_BLOCK];
    off_t start = 0;
    // Each search starts where the last extent ended. In a 1048576-byte file with data only in its
    // first and last 4096 bytes, the rounds give [0, 4096) and [1044480, 1048576); the hole
    // between is never written, so it stays a hole in the target.
    for (off_t end = 0; dataExtent(source, end, size, start, end);)
        for (off_t at = start; at < end;)
        {
            const std::size_t want = static_cast<std::size_t>(
                std::min<off_t>(static_cast<off_t>(sizeof block), end - at));
            const std::size_t got = FileMover::readAt(source, block, want, at, "cannot read it");
            if (got == 0)
                return;
            writeAt(target, block, got, at);
            at += static_cast<off_t>(got);
        }
}

std::uint64_t dataSize(int fd, off_t size)
{
    std::uint64_t total = 0;
    off_t start = 0;
    for (off_t end = 0; dataExtent(fd, end, size, start, end);)
        total += static_cast<std::uint64_t>(end - start);
    return total;
}

/// A new file of dir that has no name; none where the file system cannot make one.
Descriptor unnamedFile(int dir)
{
    // With O_EXCL added, the file could never be linked to a name later.
    Descriptor file(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    // These errors can mean that O_TMPFILE is not supported, and copyUnnamed then falls back to
    // namedFile; any other, such as a full disk, is thrown.
    if (!file.valid() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        FileMover::fail("cannot copy it", errno);
    return file;
}

FileMover::Unnamed namedFile(int dir)
{
    // Shared by all threads, so that copies made at once try different names. A file left by an
    // earlier process of the same id gives EEXIST, and the loop goes on to the next number.
    static std::atomic<unsigned int> made{0};
    FileMover::Unnamed copy;
    while (!copy.File.valid())
    {
        copy.Temporary = ".lumclient-" + std::to_string(::getpid()) + "-" + std::to_string(made++);
        copy.File =
            Descriptor(::openat(dir, copy.Temporary.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!copy.File.valid() && errno != EEXIST)
            FileMover::fail("cannot copy it", errno);
    }
    return copy;
}

} // namespace

void FileMover::fail(const std::string& what, int error)
{
    throw std::runtime_error(what + ": " + std::strerror(error));
}

// pread leaves the descriptor's position alone. The result may be less than size even before the
// end, so a caller must advance by what it got.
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
        if (written <= 0)
            fail(what, written < 0 ? errno : ENOSPC);
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

Descriptor FileMover::openDirectory(const std::string& path, bool followLink)
{
    // Opened for reading rather than with O_PATH, since fsync, which syncDirectory calls, refuses
    // an O_PATH descriptor.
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
    if (!sameFile(now, seen))
        throw std::runtime_error("another file is there now");
    return file;
}

bool FileMover::stillThere(int dir, const std::string& name, const struct stat& seen)
{
    struct stat now = {};
    return ::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, seen);
}

ScanEngine::FileIdentity FileMover::identityOf(int dir, const std::string& name, int flags)
{
    struct statx status = {};
    if (::statx(dir, name.c_str(), flags | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME,
                &status) != 0)
        return ScanEngine::FileIdentity();
    const auto nanoseconds = [](const statx_timestamp& t)
    { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
    // Not every file system records a birth time; the mask tells, and 0 stands for none.
    return ScanEngine::FileIdentity::of(
        ::makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino, status.stx_size,
        (status.stx_mask & STATX_BTIME) != 0 ? nanoseconds(status.stx_btime) : 0,
        nanoseconds(status.stx_ctime));
}

// Only ENOENT shows a name to be free: one that cannot be examined counts as taken.
bool FileMover::taken(int dir, const std::string& name)
{
    struct stat now = {};
    return ::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

int FileMover::renameNoReplace(int fromDir, const std::string& from, int toDir,
                               const std::string& to)
{
    if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // These two can mean that the flag is not supported; any other, such as EEXIST or EXDEV, is
    // the answer.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a hard link never replaces either. The old name goes
    // only while it still names what was linked.
    if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) != 0)
        return errno;
    struct stat linked = {};
    if (::fstatat(toDir, to.c_str(), &linked, AT_SYMLINK_NOFOLLOW) != 0 ||
        !stillThere(fromDir, from, linked))
    {
        ::unlinkat(toDir, to.c_str(), 0);
        return ESTALE;
    }
    if (::unlinkat(fromDir, from.c_str(), 0) != 0)
    {
        // Saved before the unlink that takes back the new name, since that call may change errno.
        const int error = errno;
        ::unlinkat(toDir, to.c_str(), 0);
        return error;
    }
    return 0;
}

FileMover::Unnamed FileMover::copyUnnamed(int source, int dir, std::uint64_t size)
{
    Unnamed copy{unnamedFile(dir), std::string()};
    if (!copy.File.valid())
        copy = namedFile(dir);
    try
    {
        const auto length = static_cast<off_t>(size);
        copyData(source, copy.File.get(), length);
        // A hole at the end was never written, so ftruncate sets the full length. The sync comes
        // before the copy gets its name, so that the name never stands for data not yet on the
        // disk.
        if (::ftruncate(copy.File.get(), length) != 0 || ::fsync(copy.File.get()) != 0)
            fail("cannot copy it", errno);
    }
    catch (...)
    {
        // The descriptor must still be open here to recognise the temporary name; a file without a
        // name vanishes once it is closed.
        discard(copy, dir);
        throw;
    }
    return copy;
}

int FileMover::name(Unnamed& copy, int dir, const std::string& name)
{
    // Linked from the descriptor, not from the temporary name: whoever renamed that away or
    // put a link there meanwhile changes nothing of what gets the name.
    const std::string self = "/proc/self/fd/" + std::to_string(copy.File.get());
    // ENOENT can mean that /proc is not mounted; the descriptor is then linked directly, which may
    // need a privilege. On failure the copy is unchanged, so another name can be tried.
    if (::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) != 0 &&
        (errno != ENOENT || ::linkat(copy.File.get(), "", dir, name.c_str(), AT_EMPTY_PATH) != 0))
        return errno;
    discard(copy, dir);
    copy.Temporary.clear();
    return 0;
}

void FileMover::discard(const Unnamed& copy, int dir)
{
    struct stat own = {};
    if (copy.Temporary.empty() || ::fstat(copy.File.get(), &own) != 0)
        return;
    // The name is removed only while it still holds this copy, so a file that took its place
    // stays.
    if (stillThere(dir, copy.Temporary, own))
        ::unlinkat(dir, copy.Temporary.c_str(), 0);
}

void FileMover::checkRoom(int source, std::uint64_t size, int dir)
{
    const std::uint64_t needed = dataSize(source, static_cast<off_t>(size));
    struct statvfs room = {};
    if (::fstatvfs(dir, &room) != 0)
        fail("cannot copy it", errno);
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // bytes give 4096000. The space can still run out during the copy, and then writeAt throws.
    const std::uint64_t free = static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize;
    if (needed > free)
        throw std::runtime_error(std::to_string(free) + " bytes free, the file needs " +
                                 std::to_string(needed));
}

void FileMover::syncDirectory(int dir, const std::string& what)
{
    if (::fsync(dir) != 0)
        fail(what, errno);
}
