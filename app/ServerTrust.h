#ifndef APP_SERVERTRUST_INCLUDED
#define APP_SERVERTRUST_INCLUDED

#include <string>

namespace Poco
{
class Logger;
}

/// Whether a quarantine may act on what the configured scan server answers: over a
/// Unix-domain socket, only when no other user could have bound the socket or answer at it.
class ServerTrust
{
public:
    /// For a Unix-domain socket: throws std::runtime_error, saying how to set Socket= in the
    /// file config, unless the socket's folder and every folder above it belong to root or to
    /// the socket's owner (the folder's, while there is no socket) and no one else can write
    /// them; then the user beside root whose server may be heard. For TCP: warns on log
    /// unless the address is a loopback port that no unprivileged user may bind; -1, any user.
    /// option ("--move", "--copy") names what asks.
    static long check(const std::string& address, const std::string& config,
                      const std::string& option, Poco::Logger& log);

private:
    static long checkSocket(const std::string& path);
    static void checkPort(const std::string& address, const std::string& option, Poco::Logger& log);
};

#endif
