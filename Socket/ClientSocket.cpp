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
    const std::string::size_type colon = address.find(':');
    int result = -1;
    if (colon == std::string::npos)
    {
        result = connectUnix(address);
    }
    else
    {
        unsigned int port = 0;
        if (parsePort(address.substr(colon + 1), port) && port != 0)
            result = connectTCP(address.substr(0, colon), port);
        else
            errno = EINVAL;
    }
    if (result < 0)
        throw SocketConnectingException("error while connecting " + address +
                                        " errno:" + std::to_string(errno));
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
