/*
 * Connects a stream socket either to a Unix-domain path in one step or to the addresses of a host
 * one after another. prepare fills Endpoints and rewinds Next, and connectNext goes on from there,
 * so a non-blocking caller runs startConnect once and then finishConnect each time the socket
 * turns writable, until it gives Done. Failures travel as -1 or false with errno set until
 * giveUpConnect records the number and throws.
 */
#include "Socket/ClientSocket.h"

#include "Socket/HostLookup.h"

#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace ORVEX
{

ClientSocket::ClientSocket() = default;

ClientSocket::ClientSocket(int af, int type) : Socket(af, type)
{
}

void ClientSocket::connect(const std::string& address)
{
    const Address parsed(address);
    int result = -1;
    if (parsed.form() == Address::Form::Path)
        result = connectUnix(address);
    else if (prepare(parsed))
        result = connectNext(false);
    if (result < 0)
        giveUpConnect(address, errno);
}

ClientSocket::Connecting ClientSocket::startConnect(const std::string& address)
{
    const Address parsed(address);
    if (parsed.form() == Address::Form::Path)
        return standing(connectUnix(address), address, true);
    if (!prepare(parsed))
        giveUpConnect(address, errno);
    return standing(connectNext(true), address, false);
}

ClientSocket::Connecting ClientSocket::finishConnect(const std::string& address)
{
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR holds the outcome of the connect that was under way; when it can't be read, the
    // errno of that query stands in as the failure.
    if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
        error = errno;
    if (error == 0)
        return Connecting::Done;
    Spent = true;
    // Next already points past the address that failed, so reaching the end means it was the last
    // one, and its own error is thrown rather than the EHOSTUNREACH connectNext starts from.
    if (Next >= Endpoints.size())
        giveUpConnect(address, error);
    return standing(connectNext(true), address, false);
}

bool ClientSocket::ready(short events) const
{
    if (sock < 0)
        return false;
    pollfd watched{sock, events, 0};
    // poll reports POLLERR and POLLHUP unasked; they count as ready, so that the caller's next
    // call on the socket brings out the error.
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & (events | POLLERR | POLLHUP)) != 0;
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

std::vector<Address::Endpoint> ClientSocket::resolve(const Address& address, int& lookupError) const
{
    return Address::resolve(address.host(), address.port(), &lookupError);
}

bool ClientSocket::prepare(const Address& address)
{
    Next = 0;
    Endpoints.clear();
    // Port 0 would reach whatever the system picks, never a server.
    if (!address.hasPort() || address.port() == 0)
    {
        errno = EINVAL;
        return false;
    }
    LookupError = 0;
    if (Lookup == nullptr)
    {
        Endpoints = resolve(address, LookupError);
        return !Endpoints.empty();
    }
    const std::shared_ptr<const HostLookup::Result> found = Lookup->get();
    Endpoints = found->Endpoints;
    LookupError = found->LookupError;
    // The result may come from an earlier lookup, so its stored errno is put back for the caller
    // to report.
    errno = found->Error;
    return !Endpoints.empty();
}

int ClientSocket::connectNext(bool untilUnderWay)
{
    // Stands only when no address is left to try. If the first of two addresses fails with
    // ECONNREFUSED and the second with ETIMEDOUT, the caller sees ETIMEDOUT.
    int error = EHOSTUNREACH;
    while (Next < Endpoints.size())
    {
        const Address::Endpoint& endpoint = Endpoints[Next++];
        // A descriptor whose connect failed is not used again; a family the system refuses
        // is one more address that failed.
        const bool fresh = sock < 0 || Spent || endpoint.family() != int_af;
        Spent = false;
        if (fresh && !reopen(endpoint.family()))
        {
            error = errno;
            continue;
        }
        if (::connect(sock, endpoint.get(), endpoint.Length) == 0)
            return 0;
        error = errno;
        // Spent stays false here because the connect is still running on this descriptor;
        // finishConnect sets it if the connect fails.
        if (error == EINPROGRESS && untilUnderWay)
            break;
        Spent = true;
    }
    errno = error;
    return -1;
}

ClientSocket::Connecting ClientSocket::standing(int result, const std::string& address, bool path)
{
    if (result == 0)
        return Connecting::Done;
    const int error = errno;
    // A full backlog shows as EAGAIN on a Unix-domain socket, a running TCP connect as
    // EINPROGRESS; each is accepted only for its own kind, and any other error throws.
    if (error == EAGAIN && path)
        return Connecting::Busy;
    if (error == EINPROGRESS && !path)
        return Connecting::UnderWay;
    giveUpConnect(address, error);
}

int ClientSocket::connectUnix(const std::string& address)
{
    sockaddr_un unixAddress{};
    socklen_t length = 0;
    if (!makeUnixAddress(address, unixAddress, length))
        return -1;
    if (::connect(sock, reinterpret_cast<sockaddr*>(&unixAddress), length) != 0)
        return -1;
    if (peerAllowed())
        return 0;
    // The credentials query may well have succeeded and left errno as it was, so the refusal sets
    // its own.
    errno = EPERM;
    return -1;
}

bool ClientSocket::peerAllowed() const
{
    if (PeerOwner < 0)
        return true;
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
           (peer.uid == 0 || static_cast<long>(peer.uid) == PeerOwner);
}

} // namespace ORVEX
