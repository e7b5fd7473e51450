/*
 * Owns a stream descriptor and moves bytes through it, for blocking and non-blocking callers
 * alike. sock is -1 whenever there is no descriptor, and requireDescriptor turns that into an
 * exception before sending, receiving or setting a time-out. The stream operators go through send
 * and read, and read through readSome. reopen swaps the descriptor under the same object, which
 * derived classes use when an address is of another family.
 */
#include "Socket/Socket.h"

#include "Socket/Address.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

namespace ORVEX
{

namespace
{

constexpr std::size_t BUFFERLEN = 10240;
/// A fast sender's bytes are handed on in pieces of at most this size, so that a reply is
/// not held twice while one read grows.
constexpr std::size_t MOST_PER_READ = 16 * BUFFERLEN;

std::string errnoText(int error)
{
    return std::to_string(error);
}

} // namespace

Socket::Socket() : int_af(0), sock(-1)
{
}

// Type stays 0 for an adopted descriptor, which is how reopen knows to leave it alone.
Socket::Socket(int sd) : int_af(0), sock(sd)
{
}

Socket::Socket(int af, int type)
    : int_af(af), sock(::socket(af, type, 0)), Type(type), nonBlocking((type & SOCK_NONBLOCK) != 0)
{
    if (sock < 0)
    {
        // Saved first, since building the message may change errno.
        const int error = errno;
        throw SocketException("cannot create Socket (" + errnoText(error) + " : " +
                              std::strerror(error) + ")");
    }
}

Socket::Socket(int sd, sockaddr& sa) : int_af(sa.sa_family), sock(sd)
{
}

Socket::~Socket()
{
    // Virtual calls stop at this class during destruction, so a derived class with its own close
    // must run it from its own destructor, as ServerSocket does.
    Socket::close();
}

void Socket::requireDescriptor() const
{
    if (sock < 0)
        throw EInvalidSocket(sock);
}

void Socket::send(std::string buffer, unsigned int flags)
{
    requireDescriptor();
    // MSG_NOSIGNAL: a peer that has gone away must end the send, not the process.
    const int sendFlags = static_cast<int>(flags) | MSG_NOSIGNAL;
    std::size_t offset = 0;
    // Makes one call even for an empty text. A partial send moves offset on: when 400 of 1000
    // bytes are taken, the next call offers the remaining 600.
    do
    {
        const ssize_t sent =
            ::send(sock, buffer.data() + offset, buffer.size() - offset, sendFlags);
        if (sent < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        offset += static_cast<std::size_t>(sent);
    } while (offset < buffer.size());
}

unsigned int Socket::read(std::string& buffer)
{
    readSome(buffer);
    return static_cast<unsigned int>(buffer.size());
}

bool Socket::readSome(std::string& buffer)
{
    buffer.clear();
    requireDescriptor();
    ReadTimedOut = false;
    char chunk[BUFFERLEN];
    ssize_t received = 0;
    // Only the first receive may wait: what came before a pause is handed on, not held while
    // the server is silent (nor lost when the silence bound then ends the exchange).
    int flags = 0;
    // Goes on only after a full chunk; an interrupted receive is given that same count so that the
    // condition lets it try again. With 25000 bytes waiting and each receive filled, it takes
    // 10240, 10240 and 4520, and the short one ends the loop.
    do
    {
        received = ::recv(sock, chunk, BUFFERLEN, flags);
        if (received > 0)
        {
            buffer.append(chunk, static_cast<std::size_t>(received));
            flags = MSG_DONTWAIT;
        }
        else if (received < 0 && errno == EINTR)
            received = BUFFERLEN;
    } while (received == static_cast<ssize_t>(BUFFERLEN) && buffer.size() < MOST_PER_READ);
    if (received < 0)
    {
        const int error = errno;
        // Nothing more yet: what has come is the chunk.
        if ((error == EAGAIN || error == EWOULDBLOCK) && (nonBlocking || !buffer.empty()))
            return !buffer.empty();
        // EAGAIN gets this far only on a blocking socket that received nothing, where it means the
        // receive time-out ran out.
        ReadTimedOut = error == EAGAIN || error == EWOULDBLOCK;
        failRead(error);
    }
    // A closed peer ends here too, with a receive of 0 bytes. On a non-blocking socket, true with
    // an empty buffer therefore means the end of the stream, and false means nothing has come yet.
    return true;
}

void Socket::failRead(int error)
{
    throw ESocketRead("error while reading (" + errnoText(error) + " : " + std::strerror(error) +
                      ")");
}

void Socket::close()
{
    if (sock >= 0)
    {
        // Ends the connection itself, even if a duplicate of the descriptor is still open
        // elsewhere.
        shutdown(SHUT_RDWR);
        ::close(sock);
    }
    // Makes a second close, such as the destructor's, do nothing; the old number may by then
    // belong to another open file.
    sock = -1;
}

void Socket::shutdown(int mode)
{
    ::shutdown(sock, mode);
}

// offset belongs to the caller and keeps its place between calls: after false, pass the same text
// and offset again once the socket is writable. True with offset short of the size tells that a
// call failed.
bool Socket::sendSome(const std::string& buffer, std::size_t& offset)
{
    requireDescriptor();
    while (offset < buffer.size())
    {
        const ssize_t sent =
            ::send(sock, buffer.data() + offset, buffer.size() - offset, MSG_NOSIGNAL);
        if (sent >= 0)
            offset += static_cast<std::size_t>(sent);
        else if (errno == EAGAIN || errno == EWOULDBLOCK)
            return false;
        else if (errno != EINTR)
            return true;
    }
    return true;
}

int Socket::familyOf(const std::string& address)
{
    return Address::familyOf(Address::formOf(address));
}

Socket& Socket::operator<<(std::string str)
{
    send(std::move(str), 0);
    return *this;
}

Socket& Socket::operator<<(int i)
{
    send(std::to_string(i), 0);
    return *this;
}

Socket& Socket::operator>>(std::string& response)
{
    read(response);
    return *this;
}

namespace
{

void setTimeoutOption(int sock, int option, unsigned long usec, int& result)
{
    // tv_usec must stay below a million, so 2500000 becomes 2 s and 500000 microseconds. A zero
    // interval turns the time-out off.
    timeval interval{};
    interval.tv_sec = static_cast<time_t>(usec / 1000000);
    interval.tv_usec = static_cast<suseconds_t>(usec % 1000000);
    result = ::setsockopt(sock, SOL_SOCKET, option, &interval, sizeof interval);
}

} // namespace

void Socket::setReceiveTimeout(unsigned long usec)
{
    requireDescriptor();
    int result = 0;
    setTimeoutOption(sock, SO_RCVTIMEO, usec, result);
    if (result != 0)
        throw ESetReceiveTimeout(result);
}

void Socket::setSendTimeout(unsigned long usec)
{
    requireDescriptor();
    int result = 0;
    setTimeoutOption(sock, SO_SNDTIMEO, usec, result);
    if (result != 0)
        throw ESetSendTimeout(result);
}

void Socket::setTimeout(unsigned long usec)
{
    setSendTimeout(usec);
    setReceiveTimeout(usec);
}

std::vector<std::string> Socket::getIPs(const std::string& hostname)
{
    std::vector<std::string> ips;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type the resolver would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(hostname.c_str(), nullptr, &hints, &result) != 0)
        return ips;
    for (const addrinfo* entry = result; entry != nullptr; entry = entry->ai_next)
    {
        const auto* inet = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        ips.emplace_back(reinterpret_cast<const char*>(&inet->sin_addr), sizeof inet->sin_addr);
    }
    ::freeaddrinfo(result);
    return ips;
}

bool Socket::makeUnixAddress(const std::string& path, sockaddr_un& address, socklen_t& length) const
{
    address = {};
    address.sun_family = static_cast<sa_family_t>(int_af);
    // An empty name or an embedded NUL would reach the abstract namespace, not a file.
    if (path.empty() || path.find('\0') != std::string::npos)
    {
        errno = path.empty() ? ENOENT : EINVAL;
        return false;
    }
    // The closing NUL needs room as well, so a path exactly as long as sun_path is refused.
    if (path.size() >= sizeof address.sun_path)
    {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Counts the bytes before sun_path, the path and its NUL: "/tmp/s" adds 7 to the offset.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

bool Socket::reopen(int af)
{
    if (Type == 0)
        return true;
    // Options set before the connect or bind must hold for the descriptor that makes it.
    if (sock >= 0)
    {
        // Read while the old descriptor is still open. When an earlier call left none, this is
        // skipped and Kept still holds the values read before.
        for (KeptOption& kept : Kept)
        {
            kept.Length = sizeof kept.Value;
            if (::getsockopt(sock, SOL_SOCKET, kept.Name, kept.Value, &kept.Length) != 0)
                kept.Length = 0;
        }
        ::close(sock);
    }
    // Type still carries SOCK_NONBLOCK if it was given, so the new descriptor blocks or not just
    // as the old one did.
    sock = ::socket(af, Type, 0);
    if (sock < 0)
        return false;
    // Changed only once the new descriptor exists, so that int_af names the family of the one in
    // use.
    int_af = af;
    for (const KeptOption& kept : Kept)
        if (kept.Length != 0)
            ::setsockopt(sock, SOL_SOCKET, kept.Name, kept.Value, kept.Length);
    return true;
}

} // namespace ORVEX
