#ifndef APP_QUARANTINERECORD_INCLUDED
#define APP_QUARANTINERECORD_INCLUDED

#include <cstdint>
#include <string>
#include <sys/stat.h>

/// One line of a quarantine folder's manifest: eleven fields separated by TAB (nine in a
/// manifest written before the folder the file left was recorded), each escaped so
/// that any byte may stand in it (backslash, TAB, LF, CR and other control bytes as \\, \t,
/// \n, \r and \xHH).
class QuarantineRecord
{
public:
    /// When, in UTC, as 2026-12-21T18:30:00Z.
    std::string Time;
    /// "moved", "copied" or "restored".
    std::string Action;
    std::string Original;
    /// The file's name in the folder.
    std::string Name;
    std::uint64_t Size = 0;
    /// The permission bits, written in octal.
    unsigned int Mode = 0;
    std::uint64_t Owner = 0;
    std::uint64_t Group = 0;
    /// The server's reply.
    std::string Reply;
    /// The folder the file left (or went back to): its device and inode; 0 when not recorded.
    std::uint64_t FolderDevice = 0;
    std::uint64_t FolderInode = 0;

    /// Takes the size, the permission bits, the owner and the group of a file's status.
    void setStatus(const struct stat& status);
    /// The record as its line, line end included.
    std::string line() const;
    /// Reads a line without its line end; false when it is no record (a comment, a line cut
    /// short).
    static bool parse(const std::string& line, QuarantineRecord& record);
    /// The current time in the record's form.
    static std::string now();

    static std::string escaped(const std::string& bytes);
    /// False when text holds an escape that escaped never makes.
    static bool unescaped(const std::string& text, std::string& bytes);
};

#endif
