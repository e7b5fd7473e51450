#ifndef TESTS_COMMON_TESTTREE_INCLUDED
#define TESTS_COMMON_TESTTREE_INCLUDED

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

/// Helpers that the test programs share: an owned descriptor, a saved working directory, file
/// contents and a socket file left behind.
namespace testtree
{

/// Owns one raw descriptor.
class Fd
{
public:
    explicit Fd(int fd) : Value(fd) {}
    ~Fd()
    {
        if (Value >= 0)
            ::close(Value);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return Value; }

private:
    int Value;
};

/// Returns to the working directory it was made in.
class CwdGuard
{
public:
    CwdGuard() : Saved(std::filesystem::current_path()) {}
    ~CwdGuard()
    {
        std::error_code ignored;
        std::filesystem::current_path(Saved, ignored);
    }
    CwdGuard(const CwdGuard&) = delete;
    CwdGuard& operator=(const CwdGuard&) = delete;

private:
    std::filesystem::path Saved;
};

inline void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Bytes that differ from chunk to chunk, so a repeated or skipped block shows.
inline std::string pattern(std::size_t size)
{
    std::string text(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : text)
    {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return text;
}

/// Leaves a socket file behind whose socket is gone.
inline void makeSocketFile(const std::string& path)
{
    Fd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd.get() < 0 || path.size() >= sizeof address.sun_path)
        throw std::runtime_error("cannot make socket " + path);
    path.copy(address.sun_path, path.size());
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot bind " + path);
}

} // namespace testtree

#endif
