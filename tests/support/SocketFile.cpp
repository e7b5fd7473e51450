/*
 * Makes a Unix socket file with nobody behind it: the socket is bound but never listens, and
 * closing a bound socket does not remove its file.
 */
#include "support/SocketFile.h"

#include "support/Fd.h"

#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>

namespace support
{

void makeSocketFile(const std::string& path)
{
    Fd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must be shorter than the field, to leave a zero byte after it.
    if (fd.get() < 0 || path.size() >= sizeof address.sun_path)
        throw std::runtime_error("makeSocketFile: cannot make socket " + path);
    path.copy(address.sun_path, path.size());
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("makeSocketFile: cannot bind " + path);
}

} // namespace support
