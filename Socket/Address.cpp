/*
 * Splits an address text into a path or a host and port, and turns a host into socket addresses
 * ready for connect or bind. The constructor works on the text alone, through formOf and
 * parsePort, and does not ask the resolver. resolve is a separate static step that takes the host
 * and port the constructor stored, brackets included. It reports failure by an empty list and
 * errno, not by an exception.
 */
#include "Socket/Address.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>

namespace ORVEX
{

namespace
{

// The length check keeps a lone "[" or "]" from serving as a pair and makes the substr in resolve
// valid.
bool isBracketed(const std::string& host)
{
    return host.size() >= 2 && host.front() == '[' && host.back() == ']';
}

/// getaddrinfo's answer for host, the port set in each entry; false when it has none, with
/// getaddrinfo's code in code.
bool lookUp(const std::string& host, int family, int flags, unsigned int port,
            std::vector<Address::Endpoint>& endpoints, int& code)
{
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* result = nullptr;
    code = ::getaddrinfo(host.c_str(), nullptr, &hints, &result);
    if (code != 0)
        return false;
    for (const addrinfo* entry = result; entry != nullptr; entry = entry->ai_next)
    {
        // A longer entry would make the memcpy write past Storage, so it is skipped.
        if (entry->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        Address::Endpoint endpoint;
        std::memcpy(&endpoint.Storage, entry->ai_addr, entry->ai_addrlen);
        endpoint.Length = entry->ai_addrlen;
        const auto networkPort = htons(static_cast<uint16_t>(port));
        // getaddrinfo was given no service, so the port has to be written here, in network order,
        // at the place the family dictates.
        if (entry->ai_family == AF_INET)
            reinterpret_cast<sockaddr_in*>(&endpoint.Storage)->sin_port = networkPort;
        else if (entry->ai_family == AF_INET6)
            reinterpret_cast<sockaddr_in6*>(&endpoint.Storage)->sin6_port = networkPort;
        else
            continue;
        endpoints.push_back(endpoint);
    }
    ::freeaddrinfo(result);
    return !endpoints.empty();
}

} // namespace

Address::Address(const std::string& text) : Kind(formOf(text))
{
    if (Kind == Form::Path)
    {
        Host = text;
        return;
    }
    // end is the index of the ':' before the port. "[::1]:80" has "]:" at 4, so end is 5, the host
    // is "[::1]" and the port text starts at 6.
    const std::string::size_type end =
        Kind == Form::Bracketed ? text.find("]:") + 1 : text.find(':');
    Host = text.substr(0, end);
    PortRead = parsePort(text, end + 1, Port);
}

Address::Form Address::formOf(const std::string& text)
{
    if (text.find(':') == std::string::npos)
        return Form::Path;
    // A ':' was found, so the text is not empty and front() is valid. An unbracketed "::1" counts
    // as HostPort and splits at its first ':', which leaves an empty host.
    return text.front() == '[' && text.find("]:") != std::string::npos ? Form::Bracketed
                                                                       : Form::HostPort;
}

int Address::familyOf(Form form)
{
    switch (form)
    {
    case Form::Path:
        return AF_UNIX;
    case Form::Bracketed:
        return AF_INET6;
    default:
        return AF_INET;
    }
}

std::vector<Address::Endpoint> Address::resolve(const std::string& host, unsigned int port,
                                                int* lookupError)
{
    std::vector<Endpoint> endpoints;
    int code = 0;
    if (isBracketed(host))
    {
        // Brackets hold an address, never a name: nothing to ask the resolver.
        if (!lookUp(host.substr(1, host.size() - 2), AF_INET6, AI_NUMERICHOST, port, endpoints,
                    code))
            errno = EINVAL;
        return endpoints;
    }
    // A numeric host first, so that a dotted address never waits for the resolver.
    if (!lookUp(host, AF_UNSPEC, AI_NUMERICHOST, port, endpoints, code) &&
        !lookUp(host, AF_UNSPEC, 0, port, endpoints, code))
    {
        // code comes from the second lookup, which overwrote the first one's. The bracket branch
        // above leaves lookupError untouched.
        if (lookupError != nullptr)
            *lookupError = code;
        errno = EHOSTUNREACH;
    }
    return endpoints;
}

bool Address::parsePort(const std::string& text, std::size_t pos, unsigned int& port)
{
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    const std::size_t first = pos;
    unsigned long value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])))
    {
        value = value * 10 + static_cast<unsigned long>(text[pos] - '0');
        // Testing after each digit bounds value by 65535 * 10 + 9 = 655359, so a long run of
        // digits cannot overflow it. port is written on success alone and keeps its old value
        // otherwise.
        if (value > 65535)
            return false;
        ++pos;
    }
    if (pos == first)
        return false;
    port = static_cast<unsigned int>(value);
    return true;
}

std::string Address::Endpoint::text() const
{
    char ip[INET6_ADDRSTRLEN] = {};
    if (family() == AF_INET)
    {
        const auto* inet = reinterpret_cast<const sockaddr_in*>(&Storage);
        ::inet_ntop(AF_INET, &inet->sin_addr, ip, sizeof ip);
        return std::string(ip) + ":" + std::to_string(ntohs(inet->sin_port));
    }
    // Any family but AF_INET is read as IPv6, which holds for endpoints from lookUp because it
    // drops other families.
    const auto* inet6 = reinterpret_cast<const sockaddr_in6*>(&Storage);
    ::inet_ntop(AF_INET6, &inet6->sin6_addr, ip, sizeof ip);
    return "[" + std::string(ip) + "]:" + std::to_string(ntohs(inet6->sin6_port));
}

} // namespace ORVEX
