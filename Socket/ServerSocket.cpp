#include "Socket/ServerSocket.h"

#include "qztools/File"

#include <cerrno>
#include <netinet/in.h>
#include <poll.h>

namespace ORVEX
{

ServerSocket::ServerSocket(int af, int type) : Socket(af, type)
{
}

ServerSocket::~ServerSocket()
{
    ServerSocket::close();
}

void ServerSocket::close()
{
    Socket::close();
    if (Filepath.empty())
        return;
    QZTools::File file(Filepath);
    if (file.isSocket())
        file.remove();
    Filepath.clear();
}

void ServerSocket::bind(const std::string& address)
{
    if (familyOf(address) == AF_UNIX)
    {
        bindUnix(address);
        return;
    }
    const std::string::size_type colon = address.find(':');
    const std::string host = address.substr(0, colon);
    unsigned int portNumber = 0;
    if (!parsePort(address.substr(colon + 1), portNumber))
        throw SocketBindingException("error while binding " + host);
    bindTCP(host, portNumber);
}

void ServerSocket::bindUnix(const std::string& file)
{
    sockaddr_un unixAddress{};
    socklen_t length = 0;
    const bool fits = makeUnixAddress(file, unixAddress, length);
    // Only a stale socket is cleared away; a regular file or directory is never deleted.
    if (fits && QZTools::File(file).isSocket())
        QZTools::File(file).remove();
    const int result = fits ? ::bind(sock, reinterpret_cast<sockaddr*>(&unixAddress), length) : -1;
    Filepath = file;
    if (result < 0)
        throw SocketBindingException("error while binding " + file);
}

void ServerSocket::bindTCP(const std::string& host, unsigned int portNumber)
{
    sockaddr_in inet{};
    if (!makeInetAddress(host, portNumber, inet) ||
        ::bind(sock, reinterpret_cast<sockaddr*>(&inet), sizeof inet) < 0)
        throw SocketBindingException("error while binding " + host);
}

void ServerSocket::listen(int maxnum)
{
    if (::listen(sock, maxnum) < 0)
        throw SocketException("error while starting to listen");
}

int ServerSocket::select(int timeout)
{
    // poll would take a negative wait as no limit; select refuses it as an invalid interval.
    if (timeout < 0)
    {
        errno = EINVAL;
        return -1;
    }
    // poll has no descriptor-number limit, unlike an fd_set.
    pollfd entry{};
    entry.fd = sock;
    entry.events = POLLIN;
    const int result = ::poll(&entry, 1, timeout);
    if (result <= 0)
        return result;
    if ((entry.revents & POLLNVAL) != 0)
    {
        errno = EBADF;
        return -1;
    }
    // select counts a hang-up or an error as readable, so that accept reports it.
    return 1;
}

std::unique_ptr<Socket> ServerSocket::accept()
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int sd = ::accept(sock, reinterpret_cast<sockaddr*>(&peer), &length);
    return std::make_unique<Socket>(sd, reinterpret_cast<sockaddr&>(peer));
}

unsigned int ServerSocket::port() const
{
    sockaddr_in inet{};
    socklen_t length = sizeof inet;
    if (sock < 0 || ::getsockname(sock, reinterpret_cast<sockaddr*>(&inet), &length) != 0 ||
        inet.sin_family != AF_INET)
        return 0;
    return ntohs(inet.sin_port);
}

} // namespace ORVEX
