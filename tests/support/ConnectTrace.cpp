#include "support/ConnectTrace.h"

#include "Socket/Address.h"
#include "support/ChildProcess.h"
#include "support/FileText.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <unistd.h>
#include <utility>

namespace support
{

namespace
{

const std::string STRACE = "/usr/bin/strace";

/// The pieces of strace's rendering of a connect() to address, in order.
std::vector<std::string> rendering(const std::string& address)
{
    const ORVEX::Address parsed(address);
    const std::string port = "htons(" + std::to_string(parsed.port()) + ")";
    switch (parsed.form())
    {
    case ORVEX::Address::Form::Path:
        return {"sun_path=\"" + address + "\"}"};
    case ORVEX::Address::Form::HostPort:
        return {"sin_port=" + port + ", sin_addr=inet_addr(\"" + parsed.host() + "\")"};
    case ORVEX::Address::Form::Bracketed:
        return {"sin6_port=" + port + ",", "inet_pton(AF_INET6, \"" +
                                               parsed.host().substr(1, parsed.host().size() - 2) +
                                               "\""};
    }
    return {};
}

bool holdsInOrder(const std::string& line, const std::vector<std::string>& pieces)
{
    std::size_t at = 0;
    for (const std::string& piece : pieces)
    {
        at = line.find(piece, at);
        if (at == std::string::npos)
            return false;
        at += piece.size();
    }
    return true;
}

/// "1797867616.350794" gives its microseconds.
ConnectTrace::Time parseTime(const std::string& text)
{
    const std::size_t point = text.find('.');
    if (point == std::string::npos || text.size() != point + 7)
        return ConnectTrace::Time(-1);
    return ConnectTrace::Time(std::stoll(text.substr(0, point)) * 1000000 +
                              std::stoll(text.substr(point + 1)));
}

} // namespace

ConnectTrace::ConnectTrace(std::string file, bool opens) : File(std::move(file)), Opens(opens)
{
}

std::string ConnectTrace::unavailable() const
{
    if (::access(STRACE.c_str(), X_OK) != 0)
        return "strace is not installed (" + STRACE + ", Debian's package strace)";
    const std::string output = File + ".check";
    ChildProcess check(wrap({"/bin/true"}), output);
    const std::optional<int> status = check.wait(std::chrono::seconds(60));
    if (status == 0)
        return "";
    // Typically ptrace refused by a container's seccomp profile or by Yama.
    return "strace cannot trace here: " + readFile(output) +
           (status ? "(status " + std::to_string(*status) + ")" : "(did not finish)");
}

std::vector<std::string> ConnectTrace::wrap(const std::vector<std::string>& argv) const
{
    // -qq: no attach and exit notes; --seccomp-bpf: only connect() stops the tracee, so the
    // program runs at about its own pace; -ttt: microseconds since the epoch.
    std::vector<std::string> wrapped{STRACE, "-f",
                                     "-qq",  "--seccomp-bpf",
                                     "-e",   Opens ? "trace=connect,openat" : "trace=connect",
                                     "-e",   "signal=none",
                                     "-ttt", "-o",
                                     File,   "--"};
#if defined(__SANITIZE_ADDRESS__)
    // LeakSanitizer stops the world with ptrace, which a traced program cannot: its check is
    // left to the untraced runs.
    const char* options = std::getenv("ASAN_OPTIONS");
    wrapped.insert(wrapped.end() - 1, {"-E", "ASAN_OPTIONS=" + std::string(options ? options : "") +
                                                 ":detect_leaks=0"});
#endif
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

std::vector<ConnectTrace::Time> ConnectTrace::times(const std::string& address) const
{
    const std::vector<std::string> pieces = rendering(address);
    std::vector<Time> out;
    std::istringstream trace(readFile(File));
    // "PID TIME connect(FD, {ADDRESS}, LENGTH) = RESULT", or cut at "<unfinished ...>" when
    // another thread's call came between; the resumed half names no address.
    for (std::string line; std::getline(trace, line);)
    {
        const std::size_t call = line.find(" connect(");
        if (call == std::string::npos || !holdsInOrder(line.substr(call), pieces))
            continue;
        const std::size_t start = line.rfind(' ', call - 1);
        out.push_back(parseTime(line.substr(start + 1, call - start - 1)));
    }
    return out;
}

std::size_t ConnectTrace::opens(const std::string& path) const
{
    std::size_t count = 0;
    std::istringstream trace(readFile(File));
    for (std::string line; std::getline(trace, line);)
        count += line.find(" openat(") != std::string::npos &&
                         line.find(", \"" + path + "\",") != std::string::npos
                     ? 1
                     : 0;
    return count;
}

std::vector<std::size_t> ConnectTrace::perWindow(std::vector<Time> times, Time window)
{
    std::sort(times.begin(), times.end());
    std::vector<std::size_t> counts;
    for (const Time time : times)
    {
        const auto index = static_cast<std::size_t>((time - times.front()) / window);
        counts.resize(std::max(counts.size(), index + 1));
        ++counts[index];
    }
    return counts;
}

} // namespace support
