/*
 * Pairs a path with the lstat result taken when the path was set. Type, size, device and inode
 * come from that snapshot, while exists, isReadable and isWriteable ask the system at each call.
 * Removing, moving or renaming updates neither path nor snapshot; setPath takes a new one.
 */
#include "qztools/File"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace QZTools
{

namespace
{

constexpr std::size_t COPY_BUFFER = 102400;

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa
    {
    };
    struct stat sb
    {
    };
    // Device and inode together identify a file, so a hard link or symlink to the source is caught
    // too; a destination that does not exist yet fails stat and counts as different.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace

File::File() : filestat{}, StatusError(0)
{
}

File::File(const std::string& path) : filestat{}, StatusError(0)
{
    setPath(path);
}

void File::setPath(const std::string& path)
{
    Filepath = path;
    StatusError = 0;
    // lstat does not follow a symlink, which lets isSymLink see the link itself.
    if (::lstat(Filepath.c_str(), &filestat) == 0)
        return;
    StatusError = errno;
    // After a failure isFile, isDir, isSocket and isSymLink are false and the size is 0.
    filestat = {};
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
    // access follows links, so a dangling symlink gives false here though isSymLink is true.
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
    while (!source.eof())
    {
        // The last read normally comes up short and sets failbit along with eofbit, hence the test
        // for bad() alone; 102401 bytes go out as 102400 and then 1.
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
        // Moving "/a/b" into the directory "/c" gives "/c/b"; a bare "b" has its slash added.
        target += slash == std::string::npos ? "/" + Filepath : Filepath.substr(slash);
    }
    std::rename(Filepath.c_str(), target.c_str());
}

void File::rename(const std::string& path)
{
    std::rename(Filepath.c_str(), path.c_str());
}

} // namespace QZTools
