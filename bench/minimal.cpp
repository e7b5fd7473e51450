// The floor for the client's cost: the same system calls for the same tree and nothing else.
// Usage: lum-minimal [-q] [-d] ADDRESS PATH...   (ADDRESS: a Unix socket path, or host:port)
// -d adds the calls the client's design asks for beyond the floor: the silence bound
// (two socket options), a shutdown before close, and the echo flushed per chunk and line.
// Built as lum-floor (LUM_FLOOR), it is the cheapest program the design allows: always -d,
// loaded with the client's Poco libraries, listing directories with Poco's iterator.
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#ifdef LUM_FLOOR
#include <Poco/DirectoryIterator.h>
#include <Poco/Exception.h>
#include <Poco/Glob.h>
#include <Poco/Util/OptionSet.h>
#include <Poco/XML/XMLWriter.h>

#include <iostream>
#include <set>
#define PROGRAM "lum-floor"
#else
#define PROGRAM "lum-minimal"
#endif

namespace
{

bool quiet = false;
bool design = false;
int family = AF_UNIX;
sockaddr_storage address{};
socklen_t addressLength = 0;

void setAddress(const std::string& text)
{
    const std::string::size_type colon = text.find(':');
    if (colon == std::string::npos)
    {
        auto* un = reinterpret_cast<sockaddr_un*>(&address);
        un->sun_family = AF_UNIX;
        std::strncpy(un->sun_path, text.c_str(), sizeof un->sun_path - 1);
        addressLength = sizeof(sockaddr_un);
        return;
    }
    family = AF_INET;
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<uint16_t>(std::atoi(text.c_str() + colon + 1)));
    inet_pton(AF_INET, text.substr(0, colon).c_str(), &in->sin_addr);
    addressLength = sizeof(sockaddr_in);
}

void scanFile(const std::string& path)
{
    const std::string request = "scan:" + path;
    std::string reply;
    const int sock = ::socket(family, SOCK_STREAM, 0);
    if (design)
    {
        const timeval bound{300, 0};
        ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    }
    if (design && !quiet)
    {
        std::fwrite(path.data(), 1, path.size(), stdout);
        std::fputc('\t', stdout);
    }
    if (::connect(sock, reinterpret_cast<sockaddr*>(&address), addressLength) == 0 &&
        ::send(sock, request.data(), request.size(), MSG_NOSIGNAL) >= 0)
    {
        char chunk[10240];
        ssize_t n = 0;
        while ((n = ::recv(sock, chunk, sizeof chunk, 0)) > 0)
        {
            reply.append(chunk, static_cast<std::size_t>(n));
            if (design && !quiet)
            {
                std::fwrite(chunk, 1, static_cast<std::size_t>(n), stdout);
                std::fflush(stdout);
            }
        }
    }
    if (design)
        ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    if (design && !quiet)
    {
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    else if (!quiet)
    {
        // The whole echo line through one buffer: one write per file.
        const std::string line = path + "\t" + reply + "\n";
        if (::write(1, line.data(), line.size()) < 0)
            std::exit(1);
    }
}

void scan(const std::string& path)
{
    struct stat status
    {
    };
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
        return;
    if (!S_ISDIR(status.st_mode))
    {
        scanFile(path);
        return;
    }
#ifdef LUM_FLOOR
    try
    {
        // The iterator's File holds the entry's path text, built when it advanced.
        for (Poco::DirectoryIterator it(path), end; it != end; ++it)
            scan(it->path());
    }
    catch (const Poco::Exception&)
    {
    }
#else
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr)
        return;
    const std::string prefix = path.back() == '/' ? path : path + "/";
    while (const dirent* entry = ::readdir(dir))
    {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            scan(prefix + entry->d_name);
    }
    ::closedir(dir);
#endif
}

} // namespace

int main(int argc, char** argv)
{
    int first = 1;
#ifdef LUM_FLOOR
    design = true;
    if (argc < 0)
    {
        // Never runs: it ties the program to the client's libraries, so the dynamic linker
        // loads and binds the same objects at start-up.
        Poco::Util::OptionSet options;
        Poco::XML::XMLWriter writer(std::cout, 0);
    }
#endif
    for (; first < argc && argv[first][0] == '-'; ++first)
    {
        quiet = quiet || std::strcmp(argv[first], "-q") == 0;
        design = design || std::strcmp(argv[first], "-d") == 0;
    }
    if (argc - first < 2)
    {
        std::fprintf(stderr, "usage: " PROGRAM " [-q] [-d] ADDRESS PATH...\n");
        return 2;
    }
    setAddress(argv[first]);
    for (int i = first + 1; i < argc; ++i)
    {
#ifdef LUM_FLOOR
        // The client expands its pattern the same way before it walks.
        std::set<std::string> matches;
        Poco::Glob::glob(argv[i], matches, 0);
        for (const std::string& match : matches)
            scan(match);
#else
        scan(argv[i]);
#endif
    }
    return 0;
}
