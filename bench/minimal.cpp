// The floor for the client's cost: the same system calls for the same tree and nothing else.
// Usage: lum-minimal [-q] ADDRESS PATH...   (ADDRESS: a Unix socket path, or host:port)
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

namespace
{

bool quiet = false;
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
    if (::connect(sock, reinterpret_cast<sockaddr*>(&address), addressLength) == 0 &&
        ::send(sock, request.data(), request.size(), MSG_NOSIGNAL) >= 0)
    {
        char chunk[10240];
        ssize_t n = 0;
        while ((n = ::recv(sock, chunk, sizeof chunk, 0)) > 0)
            reply.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(sock);
    if (!quiet)
    {
        const std::string line = path + "\t" + reply + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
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
}

} // namespace

int main(int argc, char** argv)
{
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "-q") == 0)
    {
        quiet = true;
        ++first;
    }
    if (argc - first < 2)
    {
        std::fprintf(stderr, "usage: lum-minimal [-q] ADDRESS PATH...\n");
        return 2;
    }
    setAddress(argv[first]);
    for (int i = first + 1; i < argc; ++i)
        scan(argv[i]);
    return 0;
}
