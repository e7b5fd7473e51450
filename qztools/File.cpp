/*
 * Wraps one path with the metadata read for it and the operations that check, copy, move or remove
 * it. setPath takes a snapshot without following a final symlink; the type, size, inode and time
 * getters answer from that snapshot until setPath runs again. The access checks and the file
 * operations go to the file system at each call instead. copy reports failures by exceptions,
 * while setPath keeps the errno for statusError.
 */
#include "qztools/File"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace QZTools
{

namespace
{

constexpr std::size_t COPY_BUFFER = 102400;

// Compares device and inode through stat, which follows links, so a symlink or hard link to the
// same file counts as the same. A path that does not exist yet gives false.
bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa
    {
    };
    struct stat sb
    {
    };
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::int64_t nanoseconds(std::int64_t seconds, std::int64_t fraction)
{
    return seconds * 1000000000 + fraction;
}

} // namespace

// Without a path nothing has been examined: the status error is 0 here although no lstat-like call
// succeeded.
File::File() : filestat{}, BirthTime(0), StatusError(0)
{
}

File::File(const std::string& path) : filestat{}, BirthTime(0), StatusError(0)
{
    setPath(path);
}

void File::setPath(const std::string& path)
{
    Filepath = path;
    StatusError = 0;
    BirthTime = 0;
    // One call gives the birth time beside what lstat gives, at lstat's cost.
    struct statx status = {};
    if (::statx(AT_FDCWD, Filepath.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_BASIC_STATS | STATX_BTIME, &status) != 0)
    {
        StatusError = errno;
        // A zeroed mode matches no file type, so after a failure isFile, isDir and the like are
        // all false and the size is 0.
        filestat = {};
        return;
    }
    filestat = {};
    // statx gives major and minor apart; packed again, they compare with the st_dev of a plain
    // stat.
    filestat.st_dev = ::makedev(status.stx_dev_major, status.stx_dev_minor);
    filestat.st_ino = status.stx_ino;
    filestat.st_mode = status.stx_mode;
    filestat.st_nlink = status.stx_nlink;
    filestat.st_uid = status.stx_uid;
    filestat.st_gid = status.stx_gid;
    filestat.st_rdev = ::makedev(status.stx_rdev_major, status.stx_rdev_minor);
    filestat.st_size = static_cast<off_t>(status.stx_size);
    filestat.st_blksize = static_cast<blksize_t>(status.stx_blksize);
    filestat.st_blocks = static_cast<blkcnt_t>(status.stx_blocks);
    filestat.st_atim = {status.stx_atime.tv_sec, status.stx_atime.tv_nsec};
    filestat.st_mtim = {status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec};
    filestat.st_ctim = {status.stx_ctime.tv_sec, status.stx_ctime.tv_nsec};
    // Not every file system records a birth time; without the mask bit it stays 0.
    if ((status.stx_mask & STATX_BTIME) != 0)
        BirthTime = nanoseconds(status.stx_btime.tv_sec, status.stx_btime.tv_nsec);
}

int File::statusError() const
{
    return StatusError;
}

std::string File::getPath() const
{
    return Filepath;
}

std::string File::path() const
{
    return Filepath;
}

bool File::exists() const
{
    // access follows symlinks, unlike the snapshot: a dangling link is a symlink yet does not
    // exist here.
    return ::access(Filepath.c_str(), F_OK) != -1;
}

bool File::isReadable() const
{
    return ::access(Filepath.c_str(), R_OK) != -1;
}

bool File::isWriteable() const
{
    return ::access(Filepath.c_str(), W_OK) != -1;
}

bool File::hasType(unsigned int type) const
{
    // File types are values, not single bits: S_IFSOCK (0140000) contains the bit of S_IFREG
    // (0100000), so only equality after masking tells them apart.
    return (filestat.st_mode & S_IFMT) == type;
}

bool File::isFile() const
{
    return hasType(S_IFREG);
}

bool File::isDir() const
{
    return hasType(S_IFDIR);
}

bool File::isSocket() const
{
    return hasType(S_IFSOCK);
}

bool File::isSymLink() const
{
    return hasType(S_IFLNK);
}

int File::getFileType() const
{
    // The whole mode, permission bits included: a regular file with 0644 gives 0100644.
    return static_cast<int>(filestat.st_mode);
}

std::uint64_t File::getSize() const
{
    return static_cast<std::uint64_t>(filestat.st_size);
}

std::uint64_t File::getDevice() const
{
    return filestat.st_dev;
}

std::uint64_t File::getInode() const
{
    return filestat.st_ino;
}

std::int64_t File::getBirthTime() const
{
    return BirthTime;
}

std::int64_t File::getChangeTime() const
{
    return nanoseconds(filestat.st_ctim.tv_sec, filestat.st_ctim.tv_nsec);
}

void File::remove()
{
    std::remove(Filepath.c_str());
}

void File::copy(const std::string& path)
{
    std::ifstream source(Filepath, std::ios::binary);
    if (!source)
        throw FileOpenError("cannot open file: " + Filepath);
    // Opening the destination truncates it: were it the source, its content would be lost.
    if (sameFile(Filepath, path))
        throw FileOpenError("cannot open file: " + path);
    std::ofstream destination(path, std::ios::binary | std::ios::trunc);
    if (!destination)
        throw FileOpenError("cannot open file: " + path);

    auto buffer = std::make_unique<char[]>(COPY_BUFFER);
    // The last short read sets eof but still leaves its bytes in gcount: 250000 bytes go out as
    // 102400, 102400 and 45200.
    while (!source.eof())
    {
        source.read(buffer.get(), COPY_BUFFER);
        if (source.bad())
            throw FileReadError("Error reading " + Filepath);
        destination.write(buffer.get(), source.gcount());
        if (destination.bad())
            throw FileWriteError("Error writing " + path);
    }
    // A full disk may only show when the last buffered bytes go out.
    if (!destination.flush())
        throw FileWriteError("Error writing " + path);
}

void File::move(const std::string& path)
{
    std::string target = path;
    if (File(path).isDir())
    {
        const std::string::size_type slash = Filepath.rfind('/');
        // Into a directory the last name is kept, slash included: "/a/b.txt" or plain "b.txt"
        // moved to "/tmp" becomes "/tmp/b.txt".
        target += slash == std::string::npos ? "/" + Filepath : Filepath.substr(slash);
    }
    std::rename(Filepath.c_str(), target.c_str());
}

void File::rename(const std::string& path)
{
    std::rename(Filepath.c_str(), path.c_str());
}

} // namespace QZTools
