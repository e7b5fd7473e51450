#ifndef TESTS_COMMON_TESTTREE_INCLUDED
#define TESTS_COMMON_TESTTREE_INCLUDED

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

/// Helpers that the test programs share: a private directory, an owned descriptor, a saved
/// working directory, file contents, a socket file left behind and whether IPv6 is there.
namespace testtree
{

/// A fresh directory of the test's own, removed with everything in it.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumt.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        Path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return Path; }
    std::string operator/(const std::string& name) const { return Path + "/" + name; }

private:
    std::string Path;
};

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

/// Whether this machine can listen on ::1; IPv6 tests skip without it.
inline bool haveLoopback6()
{
    Fd fd(::socket(AF_INET6, SOCK_STREAM, 0));
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    return fd.get() >= 0 &&
           ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

} // namespace testtree

#endif
