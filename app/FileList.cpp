/*
 * Splits a file or standard input into entries, one block of input at a time. next() searches the
 * bytes between Pos and End for the delimiter and calls refill() once they are used up. A failed
 * read is kept in Error and looks like the end of the list to the caller, so checkRead() has to
 * follow the last next() to tell the two apart.
 */
#include "app/FileList.h"

#include <Poco/Exception.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr std::size_t BLOCK = 64 * 1024;

} // namespace

// Fd is set from Opened, which works because Opened is declared, and so built, before it.
FileList::FileList(const std::string& name, char delimiter)
    : Name(name == "-" ? "standard input" : name), Delimiter(delimiter),
      Opened(name == "-" ? -1 : ::open(name.c_str(), O_RDONLY | O_CLOEXEC)),
      Fd(name == "-" ? STDIN_FILENO : Opened.get()), Error(0), Block(BLOCK), Pos(0), End(0)
{
    if (Fd < 0)
        throw Poco::OpenFileException(Name, std::strerror(errno));
    // A directory opens, and would fail only at its first read, after the scan's start.
    struct stat status
    {
    };
    if (::fstat(Fd, &status) == 0 && S_ISDIR(status.st_mode))
        throw Poco::OpenFileException(Name, std::strerror(EISDIR));
}

bool FileList::refill()
{
    if (Error != 0)
        return false;
    ssize_t got = 0;
    do
        got = ::read(Fd, Block.data(), Block.size());
    while (got < 0 && errno == EINTR);
    if (got < 0)
        Error = errno;
    Pos = 0;
    End = got > 0 ? static_cast<std::size_t>(got) : 0;
    return got > 0;
}

bool FileList::next(std::string& entry)
{
    entry.clear();
    for (;;)
    {
        if (Pos == End && !refill())
            // An entry cut short by a failed read is not a name the list gave.
            return Error == 0 && !entry.empty();
        const char* begin = Block.data() + Pos;
        const void* found = std::memchr(begin, Delimiter, End - Pos);
        const std::size_t length =
            found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - begin)
                             : End - Pos;
        // Appended, not assigned, as an entry may span blocks: "/tmp/a" ending one and "b" with
        // its delimiter starting the next give "/tmp/ab".
        entry.append(begin, length);
        Pos += length;
        if (found == nullptr)
            continue;
        ++Pos;
        if (!entry.empty())
            return true;
    }
}

void FileList::checkRead() const
{
    if (Error != 0)
        throw Poco::ReadFileException(Name, std::strerror(Error));
}
