/*
 * Records the device and inode found at a path, then on destruction unlinks the path only if a
 * socket with that same pair is still there.
 */
#include "support/BoundSocketFile.h"

#include <sys/stat.h>
#include <unistd.h>

namespace support
{

BoundSocketFile::BoundSocketFile(const std::string& path)
{
    struct stat status
    {
    };
    // On failure Path stays empty, which the destructor takes as nothing to delete.
    if (::lstat(path.c_str(), &status) != 0)
        return;
    Path = path;
    Device = status.st_dev;
    Inode = status.st_ino;
}

BoundSocketFile::~BoundSocketFile()
{
    struct stat status
    {
    };
    if (Path.empty() || ::lstat(Path.c_str(), &status) != 0)
        return;
    if (S_ISSOCK(status.st_mode) && status.st_dev == Device && status.st_ino == Inode)
        ::unlink(Path.c_str());
}

} // namespace support
