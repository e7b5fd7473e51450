#ifndef SCANCLIENT_NOTICE_INCLUDED
#define SCANCLIENT_NOTICE_INCLUDED

#include <string>

namespace ScanEngine
{

/// What the walk tells without asking the server, after the files handed before it: a
/// directory it does not enter, or an entry it cannot classify.
struct Notice
{
    enum class Kind
    {
        /// A directory that could not be read.
        Unreadable,
        /// A directory on the exclusion list.
        Excluded,
        /// A directory on another file system than the start of the walk above it.
        OtherFileSystem,
        /// An entry whose status could not be read: a failed file, asked about nothing.
        NoStatus,
        /// A path given to the walk, not met in a tree, that names nothing.
        Missing,
        /// A path given to the walk that holds a NUL byte, which no system call can take:
        /// a failed file, asked about nothing.
        HoldsNul
    };

    Kind What;
    std::string Path;
    /// Why the status could not be read (errno), for NoStatus.
    int Error = 0;
    /// Directory levels of the walk above the entry, for NoStatus: the "Error: " lines a
    /// failure of its hooks gives.
    unsigned int Levels = 0;
};

} // namespace ScanEngine

#endif
