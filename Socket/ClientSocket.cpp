#include "Socket/ClientSocket.h"

#include <cerrno>
#include <netinet/in.h>

namespace ORVEX
{

ClientSocket::ClientSocket() = default;

ClientSocket::ClientSocket(int af, int type) : Socket(af, type)
{
}

void ClientSocket::connect(const std::string& address)
{
    if (connectTo(address) < 0)
        giveUpConnect(address, errno);
}

ClientSocket::Connecting ClientSocket::startConnect(const std::string& address)
{
    if (connectTo(address) == 0)
        return Connecting::Done;
    const int error = errno;
    if (error == EINPROGRESS && familyOf(address) == AF_INET)
        return Connecting::UnderWay;
    if (error == EAGAIN && familyOf(address) == AF_UNIX)
        return Connecting::Busy;
    giveUpConnect(address, error);
}

void ClientSocket::finishConnect(const std::string& address)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
        error = errno;
    if (error != 0)
        giveUpConnect(address, error);
}

void ClientSocket::giveUpConnect(const std::string& address, int error)
{
    ConnectErrno = error;
    failConnect(address, error);
}

void ClientSocket::failConnect(const std::string& address, int error)
{
    throw SocketConnectingException("error while connecting " + address +
                                    " errno:" + std::to_string(error));
}

int ClientSocket::connectTo(const std::string& address)
{
    if (familyOf(address) == AF_UNIX)
        return connectUnix(address);
    const std::string::size_type colon = address.find(':');
    unsigned int port = 0;
    if (parsePort(address.substr(colon + 1), port) && port != 0)
        return connectTCP(address.substr(0, colon), port);
    errno = EINVAL;
    return -1;
}

int ClientSocket::connectTCP(const std::string& host, unsigned int port)
{
    sockaddr_in inet{};
    if (!makeInetAddress(host, port, inet))
        return -1;
    return ::connect(sock, reinterpret_cast<sockaddr*>(&inet), sizeof inet);
}

int ClientSocket::connectUnix(const std::string& address)
{
    sockaddr_un unixAddress{};
    socklen_t length = 0;
    if (!makeUnixAddress(address, unixAddress, length))
        return -1;
    return ::connect(sock, reinterpret_cast<sockaddr*>(&unixAddress), length);
}

} // namespace ORVEX
