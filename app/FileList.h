#ifndef APP_FILELIST_INCLUDED
#define APP_FILELIST_INCLUDED

#include "app/Descriptor.h"
#include "scanclient/PathSource.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

/// The entries of a list of paths, read as they are asked for: from a file, or from standard
/// input for "-"; each ended by a delimiter (LF, or NUL for names that may hold any other
/// byte), the last one also by the end of the list. Empty entries are skipped; every other
/// byte, CR included, is part of an entry, but a NUL in a list of lines, which no path can
/// hold, ends the list with an error.
class FileList : public PathSource
{
public:
    /// Opens the list; throws Poco::OpenFileException, with the system's reason, when it
    /// cannot be opened or read. prepare, when given, has each entry before next gives it,
    /// on the thread that calls next.
    FileList(const std::string& name, char delimiter,
             std::function<void(std::string&)> prepare = {});

    /// The next entry; false at the end of the list and once interrupted. Throws
    /// Poco::ReadFileException when a read fails, std::runtime_error at a NUL byte in a list
    /// of lines, and what prepare throws.
    bool next(std::string& entry) override;
    /// A next that waits for the list's writer returns false.
    void interrupt() override;

private:
    /// Reads the next block, once the list can be read or the read is interrupted; false at
    /// the end and once interrupted.
    bool refill();
    /// Ends the list at the entry being read: its piece holds a NUL byte.
    [[noreturn]] void nulInEntry() const;

    std::string Given;
    std::string Name;
    char Delimiter;
    std::function<void(std::string&)> Prepare;
    /// The list's file, closed with the list, also when the constructor throws; none for
    /// standard input, which stays open.
    Descriptor Opened;
    /// What is read: the file, or standard input.
    int Fd;
    /// Readable once interrupted.
    Descriptor Interruption;
    bool Interrupted;
    /// Entries ended so far, the empty ones too.
    std::size_t Ended;
    std::vector<char> Block;
    std::size_t Pos;
    std::size_t End;
};

#endif
