#ifndef SUPPORT_BOUNDSOCKETFILE_INCLUDED
#define SUPPORT_BOUNDSOCKETFILE_INCLUDED

#include <string>
#include <sys/types.h>

namespace support
{

/// The socket file a bind just made, deleted when destroyed only while its path still names
/// that very socket: a server started on the same path since (a restart after a crash, or a
/// second one beside it) keeps its own.
class BoundSocketFile
{
public:
    /// Right after the bind; a path whose status cannot be read is never deleted.
    explicit BoundSocketFile(const std::string& path);
    BoundSocketFile(const BoundSocketFile&) = delete;
    BoundSocketFile& operator=(const BoundSocketFile&) = delete;
    ~BoundSocketFile();

private:
    std::string Path;
    dev_t Device = 0;
    ino_t Inode = 0;
};

} // namespace support

#endif
