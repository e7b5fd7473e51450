#ifndef SCANCLIENT_FILEIDENTITY_INCLUDED
#define SCANCLIENT_FILEIDENTITY_INCLUDED

#include <cstdint>

/// Which file a path named when the walk took its status: its device and inode, both 0 when
/// the status could not be read.
struct FileIdentity
{
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;

    bool known() const { return Inode != 0; }
    bool operator==(const FileIdentity& other) const
    {
        return Device == other.Device && Inode == other.Inode;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

#endif
