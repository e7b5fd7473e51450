#ifndef APP_FILEMOVER_INCLUDED
#define APP_FILEMOVER_INCLUDED

#include "app/Descriptor.h"
#include "scanclient/FileIdentity.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

/// Moves and copies between open directories without ever replacing what a name holds: every
/// operation is relative to a directory descriptor and follows no link at its last step.
/// Failures are thrown as std::runtime_error, the reason and errno in the text.
class FileMover
{
public:
    /// A directory opened, without following a link in its last component unless asked;
    /// throws.
    static Descriptor openDirectory(const std::string& path, bool followLink = false);
    /// A name below a directory opened with O_PATH, not followed; the errno when it fails.
    static Descriptor openEntry(int dir, const std::string& name, int& error);
    /// The entry opened for reading, when it is still the file whose status is given.
    static Descriptor openForReading(int dir, const std::string& name, const struct stat& seen);
    /// Whether the name in dir is still the file whose status is given.
    static bool stillThere(int dir, const std::string& name, const struct stat& seen);
    /// The identity of name in dir as statx gives it with flags (AT_EMPTY_PATH for dir
    /// itself); unknown when it cannot be read.
    static ScanEngine::FileIdentity identityOf(int dir, const std::string& name, int flags);
    /// Whether a name in dir holds anything, a dangling link included.
    static bool taken(int dir, const std::string& name);

    /// One rename that never replaces the target (RENAME_NOREPLACE, or a hard link then an
    /// unlink where the file system has no such rename). 0, or the errno: EEXIST when the
    /// target is taken, EXDEV across file systems, ESTALE when the name changed meanwhile.
    static int renameNoReplace(int fromDir, const std::string& from, int toDir,
                               const std::string& to);
    /// A copy not yet given its name: a file of no name where the file system allows it, else
    /// one of a fresh name (Temporary) that only the descriptor is trusted to still hold.
    struct Unnamed
    {
        Descriptor File;
        std::string Temporary;
    };
    /// Copies the data of source's first size bytes into a new file of dir (mode 0600), holes
    /// left as holes, and syncs it. On any failure nothing is left and the error is thrown.
    static Unnamed copyUnnamed(int source, int dir, std::uint64_t size);
    /// Gives the copy the name in dir, never replacing; 0, or the errno (EEXIST when taken).
    /// The temporary name goes once the copy has its own.
    static int name(Unnamed& copy, int dir, const std::string& name);
    /// Removes what is left of a copy never named.
    static void discard(const Unnamed& copy, int dir);
    /// Throws "N bytes free, the file needs M" unless the data of source's first size bytes
    /// fit in the file system of dir.
    static void checkRoom(int source, std::uint64_t size, int dir);
    /// Reads up to size bytes at offset, retried when a signal cuts it; 0 at the end.
    static std::size_t readAt(int fd, char* block, std::size_t size, off_t offset,
                              const std::string& what);
    /// Writes every byte, retried when a signal cuts it; a write that takes none is a full
    /// disk.
    static void writeAll(int fd, const char* data, std::size_t size, const std::string& what);
    /// Syncs a directory, so that a rename or an unlink in it is on the disk.
    static void syncDirectory(int dir, const std::string& what);
    /// "what: " and errno's text, thrown.
    [[noreturn]] static void fail(const std::string& what, int error);
};

#endif
