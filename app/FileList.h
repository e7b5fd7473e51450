#ifndef APP_FILELIST_INCLUDED
#define APP_FILELIST_INCLUDED

#include "app/Descriptor.h"

#include <string>
#include <vector>

/// The entries of a list of paths, read as they are asked for: from a file, or from standard
/// input for "-"; each ended by a delimiter (LF, or NUL for names that may hold any other
/// byte), the last one also by the end of the list. Empty entries are skipped; every other
/// byte, CR included, is part of an entry.
class FileList
{
public:
    /// Opens the list; throws Poco::OpenFileException, with the system's reason, when it
    /// cannot be opened.
    FileList(const std::string& name, char delimiter);

    /// The next entry; false at the end of the list, and after a read that failed.
    bool next(std::string& entry);
    /// Throws Poco::ReadFileException when a read failed, ending the list early.
    void checkRead() const;

private:
    /// Reads the next block; false at the end or on a failure.
    bool refill();

    std::string Name;
    char Delimiter;
    /// The list's file, closed with the list, also when the constructor throws; none for
    /// standard input, which stays open.
    Descriptor Opened;
    /// What is read: the file, or standard input.
    int Fd;
    int Error;
    std::vector<char> Block;
    std::size_t Pos;
    std::size_t End;
};

#endif
