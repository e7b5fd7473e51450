#ifndef SCANCLIENT_FILEIDENTITY_INCLUDED
#define SCANCLIENT_FILEIDENTITY_INCLUDED

#include <cstdint>

namespace ScanEngine
{

/// Which file a path named when the walk took its status: its device and inode, both 0 when
/// the status could not be read, and what tells that inode's file of now from a file made
/// later under the same number, or the same file changed since.
struct FileIdentity
{
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    /// The size the walk saw.
    std::uint64_t Size = 0;
    /// When the file was made, in nanoseconds since the epoch, where the file system records
    /// it (Born); else when its status last changed; 0 when not known.
    std::int64_t Stamp = 0;
    bool Born = false;

    /// The identity of a status: the birth time where there is one (0 for none), else the
    /// change time.
    static FileIdentity of(std::uint64_t device, std::uint64_t inode, std::uint64_t size,
                           std::int64_t birth, std::int64_t change)
    {
        return {device, inode, size, birth != 0 ? birth : change, birth != 0};
    }

    bool known() const { return Inode != 0; }
    /// The same device and inode.
    bool operator==(const FileIdentity& other) const
    {
        return Device == other.Device && Inode == other.Inode;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
    /// Whether now, taken of the same inode, is the very file seen, unchanged in size and
    /// made at the same moment (or, without a birth time, with no change of status since).
    bool unchangedIn(const FileIdentity& now) const
    {
        return *this == now && Size == now.Size && Stamp == now.Stamp && Born == now.Born;
    }
};

} // namespace ScanEngine

/// The name programs written before the engine's namespace use.
using FileIdentity = ScanEngine::FileIdentity;

#endif
