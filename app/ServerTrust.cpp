/*
 * Decides who could be answering at the configured scan server's address before its answers are
 * acted on. An address in path form is followed to its socket, whose owner is then held against
 * the folders leading to it, and that owner's user id goes back to the caller. Other forms are
 * judged by host and port alone: a doubtful one is logged as a warning, and the result is -1
 * either way. Reasons found on the path side travel up as std::runtime_error and are wrapped once
 * with the option and the remedy.
 */
#include "app/ServerTrust.h"

#include "Socket/Address.h"
#include "app/FileMover.h"
#include "app/FolderWalk.h"
#include "app/TerminalText.h"

#include <Poco/Logger.h>
#include <Poco/Path.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace
{

/// Below this port only a privileged process may bind, where the system does not say.
constexpr unsigned int PRIVILEGED_PORTS = 1024;

unsigned int unprivilegedPortStart()
{
    std::ifstream setting("/proc/sys/net/ipv4/ip_unprivileged_port_start");
    unsigned int start = PRIVILEGED_PORTS;
    // A failed parse can store 0 in start, and checkPort would then accept no port at all, so the
    // constant is returned instead.
    return setting >> start ? start : PRIVILEGED_PORTS;
}

/// Whether host is written as a loopback address: a name that only looks like one (127.x.org)
/// may stand for any host.
bool loopback(const std::string& host)
{
    in_addr address{};
    return host == "localhost" || host == "[::1]" ||
           (::inet_pton(AF_INET, host.c_str(), &address) == 1 &&
            (ntohl(address.s_addr) >> 24) == 127);
}

} // namespace

long ServerTrust::check(const std::string& address, const std::string& config,
                        const std::string& option, Poco::Logger& log)
{
    if (ORVEX::Address::formOf(address) != ORVEX::Address::Form::Path)
    {
        checkPort(address, option, log);
        return -1;
    }
    try
    {
        return checkSocket(Poco::Path(address).makeAbsolute().toString());
    }
    catch (const std::runtime_error& e)
    {
        throw std::runtime_error(option + ": the scan server at " + address +
                                 " cannot be trusted: " + e.what() +
                                 ", so another user could answer for it; set Socket= in the "
                                 "section [common] of " +
                                 config +
                                 " to a socket in a folder that only root or the server's user "
                                 "can write");
    }
}

long ServerTrust::checkSocket(const std::string& path)
{
    const FolderWalk::Split where = FolderWalk::split(path);
    const Descriptor folder = FolderWalk::open(where.Folder);
    struct stat status = {};
    // A symbolic link is reported as itself, so it fails the socket test below.
    if (::fstatat(folder.get(), where.Name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
    {
        // With no socket yet, status is refilled from the open folder, whose owner then counts as
        // the server's user.
        if (errno != ENOENT || ::fstat(folder.get(), &status) != 0)
            FileMover::fail(path, errno);
    }
    else if (!S_ISSOCK(status.st_mode))
        throw std::runtime_error(path + " is not a socket");
    FolderWalk::trusted(where.Folder, status.st_uid);
    return static_cast<long>(status.st_uid);
}

void ServerTrust::checkPort(const std::string& address, const std::string& option,
                            Poco::Logger& log)
{
    const ORVEX::Address parsed(address);
    const unsigned int start = unprivilegedPortStart();
    if (loopback(parsed.host()) && parsed.hasPort() && parsed.port() < start)
        return;
    log.warning(option + " trusts whoever answers at " + TerminalText::forStandardError(address) +
                ": only a loopback port below " + std::to_string(start) +
                " is one that no other user can bind");
}
