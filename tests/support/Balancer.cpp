#include "support/Balancer.h"

#include "qztools/Exception"
#include "support/Eventually.h"
#include "support/FileText.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace support
{

namespace
{

// Port and address go in network byte order. Port 0 asks the kernel to choose, which freePort
// uses.
sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// What the master says each time a worker of its has loaded the configuration.
const std::string LOADED = "Loading success.";
// What it says when a SIGUSR2 has reached it.
const std::string RELOADING = "Reloading HAProxy";

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

/// A port that was free a moment ago. haproxy cannot bind port 0 and tell which port it got:
/// the port is chosen here, and the start tried again should another process take it.
int freePort()
{
    // Close-on-exec keeps this descriptor out of child processes started by other threads
    // meanwhile.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    // The steps stop at the first failure. getsockname overwrites address with the port the kernel
    // chose for the request of 0.
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound ? ntohs(address.sin_port) : -1;
}

bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    // A refused loopback connect returns at once, so start can call this repeatedly. A successful
    // one is closed unused, and haproxy sees a connection without data.
    const bool connected =
        fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return connected;
}

bool startsWith(const std::string& text, const std::string& head)
{
    // compare cuts the range at the end of text, so a line shorter than head is just unequal and
    // nothing throws.
    return text.compare(0, head.size(), head) == 0;
}

std::string configuration(const std::string& example, int port,
                          const std::vector<std::string>& servers, const std::vector<int>& maxconn,
                          const std::vector<std::string>& global)
{
    // A port that another process holds must fail the start, not be shared.
    std::string text = "global\n    maxconn 2000\n    noreuseport\n";
    for (const std::string& line : global)
        text += line + "\n";
    std::istringstream lines(example);
    for (std::string line; std::getline(lines, line);)
    {
        if (startsWith(line, "    bind "))
            text += "    bind 127.0.0.1:" + std::to_string(port) + "\n";
        else if (!startsWith(line, "    server "))
            text += line + "\n";
    }
    for (std::size_t i = 0; i < servers.size(); ++i)
        text += "    server s" + std::to_string(i) + " " + servers[i] + " maxconn " +
                std::to_string(maxconn.at(i)) + "\n";
    return text;
}

} // namespace

std::string Balancer::program()
{
    const char* path = std::getenv("PATH");
    // /usr/sbin comes last, so a haproxy on PATH wins. An unset PATH leaves an empty first entry,
    // which the loop skips.
    std::stringstream dirs(std::string(path != nullptr ? path : "") + ":/usr/sbin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((dir + "/haproxy").c_str(), X_OK) == 0)
            return dir + "/haproxy";
    return "";
}

Balancer::Balancer(const std::string& dir, const std::string& example,
                   const std::vector<std::string>& servers, int maxconn, const std::string& cpus)
    : Balancer(dir, example, servers, std::vector<int>(servers.size(), maxconn), cpus)
{
}

Balancer::Balancer(const std::string& dir, const std::string& example,
                   const std::vector<std::string>& servers, const std::vector<int>& maxconn,
                   const std::string& cpus)
    : Balancer(dir, example, servers, maxconn, Setup{{}, false, cpus})
{
}

Balancer::Balancer(const std::string& dir, const std::string& example,
                   const std::vector<std::string>& servers, const std::vector<int>& maxconn,
                   const Setup& setup)
    : Log(dir + "/haproxy.log")
{
    const std::optional<std::string> text = readWholeFile(example);
    if (!text)
        throw ORVEX::Exception("Balancer", "cannot read " + example);
    const std::string file = dir + "/haproxy.cfg";
    // -db: in the foreground, the master too, so that the child is the master.
    std::vector<std::string> argv = {program(), "-db", "-f", file};
    if (setup.masterWorker)
        argv.insert(argv.begin() + 1, "-W");
    if (!setup.cpus.empty())
        argv.insert(argv.begin(), {"/usr/bin/taskset", "-c", setup.cpus});
    for (int attempt = 0; attempt < 5 && !Process; ++attempt)
    {
        Port = freePort();
        std::ofstream(file) << configuration(*text, Port, servers, maxconn, setup.global);
        if (!start(argv))
            Process.reset();
    }
    if (!Process)
        throw ORVEX::Exception("Balancer", "haproxy did not start: " + log());
    // The master may say it after its worker accepts.
    if (setup.masterWorker && !eventually([&] { return occurrences(log(), LOADED) == 1; }))
        throw ORVEX::Exception("Balancer",
                               "haproxy's master did not say its worker loaded: " + log());
    Loads = setup.masterWorker ? 1 : 0;
}

void Balancer::reload()
{
    const std::size_t reloads = occurrences(log(), RELOADING);
    // A signal in the moment after the master's first load is dropped: sent again, now and
    // then, until the master says that it reloads.
    std::chrono::steady_clock::time_point sent;
    const bool reloading = eventually(
        [&]
        {
            if (occurrences(log(), RELOADING) > reloads)
                return true;
            const auto now = std::chrono::steady_clock::now();
            if (now - sent >= std::chrono::milliseconds(500))
            {
                Process->signal(SIGUSR2);
                sent = now;
            }
            return false;
        });
    ++Loads;
    if (!reloading || !eventually([&] { return occurrences(log(), LOADED) >= Loads; }))
        throw ORVEX::Exception("Balancer", "haproxy did not reload: " + log());
}

bool Balancer::start(const std::vector<std::string>& argv)
{
    Process = std::make_unique<ChildProcess>(argv, Log);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        // An exit before it accepts: the port was taken in between, or the start failed.
        if (Process->wait(std::chrono::milliseconds(0)))
            return false;
        // Asked after the exit check, because another process that took the port would answer the
        // probe as well.
        if (accepts(Port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::string Balancer::address() const
{
    return "127.0.0.1:" + std::to_string(Port);
}

std::string Balancer::log() const
{
    return readWholeFile(Log).value_or("");
}

double Balancer::cpu() const
{
    // When the file cannot be read the text is empty, no parenthesis is found, and the result is
    // 0.
    const std::string stat =
        readWholeFile("/proc/" + std::to_string(Process->pid()) + "/stat").value_or("");
    // After the command's name in parentheses: the state, fields 4 to 13, utime, stime.
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(name + 1));
    std::string field;
    // The text now starts at field 3, so eleven reads discard fields 3 to 13 and leave utime and
    // stime, fields 14 and 15, next. Searching from the end above keeps a parenthesis within the
    // command's name from shifting this count.
    for (int i = 3; i < 14; ++i)
        fields >> field;
    double user = 0;
    double system = 0;
    fields >> user >> system;
    // Ticks divided by ticks per second: 150 user and 50 system ticks at 100 per second give 2.0
    // seconds.
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

} // namespace support
