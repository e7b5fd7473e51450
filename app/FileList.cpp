#include "app/FileList.h"

#include <Poco/Exception.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr std::size_t BLOCK = 64 * 1024;

} // namespace

FileList::FileList(const std::string& name, char delimiter,
                   std::function<void(std::string&)> prepare)
    : Given(name), Name(name == "-" ? "standard input" : name), Delimiter(delimiter),
      Prepare(std::move(prepare)),
      Opened(name == "-" ? -1 : ::open(name.c_str(), O_RDONLY | O_CLOEXEC)),
      Fd(name == "-" ? STDIN_FILENO : Opened.get()), Interrupted(false), Ended(0), Block(BLOCK),
      Pos(0), End(0)
{
    if (Fd < 0)
        throw Poco::OpenFileException(Name, std::strerror(errno));
    // A directory opens, and would fail only at its first read, after the scan's start; so
    // would a standard input that was closed, held open write-only in its place.
    struct stat status
    {
    };
    if (::fstat(Fd, &status) == 0 && S_ISDIR(status.st_mode))
        throw Poco::OpenFileException(Name, std::strerror(EISDIR));
    const int flags = ::fcntl(Fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY)
        throw Poco::OpenFileException(Name, std::strerror(flags < 0 ? errno : EBADF));
    Interruption = Descriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!Interruption.valid())
        throw Poco::OpenFileException(Name, std::strerror(errno));
}

void FileList::interrupt()
{
    const eventfd_t one = 1;
    // Cannot fail short of a bad descriptor: the counter is far from its limit.
    (void)::eventfd_write(Interruption.get(), one);
}

bool FileList::refill()
{
    Pos = End = 0;
    // The writer of a pipe may be silent for long: the wait must end when the scan does.
    pollfd fds[2] = {{Fd, POLLIN, 0}, {Interruption.get(), POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0 && errno == EINTR)
    {
    }
    if (fds[1].revents != 0)
        Interrupted = true;
    if (Interrupted)
        return false;
    ssize_t got = 0;
    do
        got = ::read(Fd, Block.data(), Block.size());
    while (got < 0 && errno == EINTR);
    if (got < 0)
        throw Poco::ReadFileException(Name, std::strerror(errno));
    End = static_cast<std::size_t>(got);
    return got > 0;
}

void FileList::nulInEntry() const
{
    throw std::runtime_error("a NUL byte in list entry " + std::to_string(Ended + 1) + " of " +
                             Given + ": use -0 for a list that find -print0 writes");
}

bool FileList::next(std::string& entry)
{
    entry.clear();
    for (;;)
    {
        if (Pos == End && !refill())
        {
            // An entry cut short by an interruption is not a name the list gave.
            if (Interrupted || entry.empty())
                return false;
            ++Ended;
            break;
        }
        const char* begin = Block.data() + Pos;
        const void* found = std::memchr(begin, Delimiter, End - Pos);
        const std::size_t length =
            found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - begin)
                             : End - Pos;
        // Told at once: a list of NUL-ended names read as lines would be one endless entry.
        if (Delimiter != '\0' && std::memchr(begin, '\0', length) != nullptr)
            nulInEntry();
        entry.append(begin, length);
        Pos += length;
        if (found == nullptr)
            continue;
        ++Pos;
        ++Ended;
        if (!entry.empty())
            break;
    }
    if (Prepare)
        Prepare(entry);
    return true;
}
