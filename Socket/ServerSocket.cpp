#include "Socket/ServerSocket.h"

#include "Socket/Address.h"
#include "qztools/File"

#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <vector>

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
    const Address parsed(address);
    if (parsed.form() == Address::Form::Path)
    {
        bindUnix(address);
        return;
    }
    if (!parsed.hasPort())
        throw SocketBindingException("error while binding " + parsed.host());
    bindTCP(parsed.host(), parsed.port());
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
    const std::vector<Address::Endpoint> endpoints = Address::resolve(host, portNumber);
    // The first address of the descriptor's own family, as before there were two; a host of
    // the other family alone changes the descriptor.
    auto chosen = std::find_if(endpoints.begin(), endpoints.end(),
                               [this](const Address::Endpoint& endpoint)
                               { return endpoint.family() == int_af; });
    if (chosen == endpoints.end() && !endpoints.empty())
    {
        chosen = endpoints.begin();
        if (!reopen(chosen->family()))
            chosen = endpoints.end();
    }
    if (chosen == endpoints.end() || ::bind(sock, chosen->get(), chosen->Length) < 0)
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
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (sock < 0 || ::getsockname(sock, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    if (local.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port);
    if (local.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port);
    return 0;
}

} // namespace ORVEX
