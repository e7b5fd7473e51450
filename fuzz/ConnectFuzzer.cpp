// Address texts through ORVEX::ClientSocket::connect: it connects or throws
// SocketConnectingException, nothing else. Input: a selector byte, then text.
//   even selector: a Unix path, the text below a private temporary folder (2: the empty path);
//   odd selector:  HOST:TEXT, HOST from a fixed set that never needs a name server
//                  (random names would send queries off the machine): IPv4, names the
//                  resolver rejects, brackets with and without an IPv6 address; with bit 7 set
//                  the port of our own loopback listeners (127.0.0.1 and ::1) comes before
//                  the text.

#include "Socket/Socket"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace
{

std::string Folder;
int UnixListener = -1;
int TCPListener = -1;
int TCP6Listener = -1;
std::string TCPPort;
std::vector<std::string> Hosts;

[[noreturn]] void die(const char* what)
{
    std::perror(what);
    std::exit(1);
}

void cleanUp()
{
    ::close(UnixListener);
    ::close(TCPListener);
    ::close(TCP6Listener);
    for (const char* name : {"/listener", "/file"})
        ::unlink((Folder + name).c_str());
    ::rmdir((Folder + "/dir").c_str());
    ::rmdir(Folder.c_str());
}

int listenUnix(const std::string& path)
{
    const int sd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (sd < 0 || path.size() >= sizeof address.sun_path)
        die("unix listener");
    path.copy(address.sun_path, path.size());
    if (::bind(sd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(sd, 64) != 0)
        die("unix listener");
    return sd;
}

int listenLoopback(std::string& port)
{
    const int sd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (sd < 0 || ::bind(sd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(sd, 64) != 0 ||
        ::getsockname(sd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        die("loopback listener");
    port = std::to_string(ntohs(address.sin_port));
    return sd;
}

/// The IPv4 listener's port on ::1 too; -1 on a machine without IPv6.
int listenLoopback6(const std::string& port)
{
    const int sd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(static_cast<uint16_t>(std::stoi(port)));
    if (sd >= 0 && ::bind(sd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(sd, 64) == 0)
        return sd;
    ::close(sd);
    return -1;
}

/// "localhost" only when the hosts file names it: otherwise it would go to a name server.
bool hostsFileKnowsLocalhost()
{
    std::FILE* file = std::fopen("/etc/hosts", "r");
    if (file == nullptr)
        return false;
    char line[512];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file) != nullptr)
    {
        const std::string text(line);
        found = text.rfind("127.", 0) == 0 && text.find("localhost") != std::string::npos;
    }
    std::fclose(file);
    return found;
}

/// Accepted connections are closed at once, so a full backlog never blocks a connect.
void drain(int listener)
{
    for (int sd; (sd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
        ::close(sd);
}

/// No ".." in the text, so the path stays inside the folder.
std::string confined(std::string text)
{
    for (std::size_t i = 1; i < text.size(); ++i)
        if (text[i] == '.' && text[i - 1] == '.')
            text[i] = '_';
    // A ':' would make it a host:port address.
    for (char& c : text)
        if (c == ':')
            c = '_';
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/lum-fuzz-connect-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        die("mkdtemp");
    Folder = pattern;
    std::atexit(cleanUp);
    UnixListener = listenUnix(Folder + "/listener");
    TCPListener = listenLoopback(TCPPort);
    TCP6Listener = listenLoopback6(TCPPort);
    const int file = ::open((Folder + "/file").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (file < 0 || ::mkdir((Folder + "/dir").c_str(), 0700) != 0)
        die("fixtures");
    ::close(file);
    // Names a resolver rejects without asking anyone: an empty label, a label over 63 bytes.
    // Brackets never reach a resolver, whatever they hold.
    Hosts = {
        "127.0.0.1",   "",
        "a..b",        std::string(64, 'x') + ".invalid",
        "[::1]",       "[::ffff:127.0.0.1]",
        "[127.0.0.1]", "[]",
    };
    if (hostsFileKnowsLocalhost())
        Hosts.push_back("localhost");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned selector = data[0];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string address;
    if (selector == 2)
        address = ""; // no path at all
    else if (selector % 2 == 0)
        address = Folder + "/" + confined(text);
    else
    {
        const std::string& host = Hosts[(selector / 2 % 64) % Hosts.size()];
        address = host + ":" + ((selector & 0x80) != 0 ? TCPPort : std::string()) + text;
    }

    // The family follows the address the way the engine chooses it; a machine without IPv6
    // refuses that socket before there is anything to connect.
    std::unique_ptr<ORVEX::ClientSocket> socket;
    try
    {
        socket =
            std::make_unique<ORVEX::ClientSocket>(ORVEX::Socket::familyOf(address), SOCK_STREAM);
    }
    catch (const ORVEX::SocketException&)
    {
        return 0;
    }
    try
    {
        socket->connect(address);
    }
    catch (const ORVEX::SocketConnectingException&)
    {
    }
    socket->close();
    drain(UnixListener);
    drain(TCPListener);
    if (TCP6Listener >= 0)
        drain(TCP6Listener);
    return 0;
}
