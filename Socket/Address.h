#ifndef SOCKET_ADDRESS_INCLUDED
#define SOCKET_ADDRESS_INCLUDED

#include <cstddef>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace ORVEX
{

/// A server address as the sockets read it. Without a ':' it is the path of a Unix-domain
/// socket; a leading '[' with "]:" makes it [IPv6 address]:port; any other text is host:port,
/// split at the first ':', the host an IPv4 address or a name looked up in both families.
class Address
{
public:
    enum class Form
    {
        Path,
        HostPort,
        Bracketed
    };

    /// One socket address a host stands for, port included.
    struct Endpoint
    {
        sockaddr_storage Storage{};
        socklen_t Length = 0;

        int family() const { return Storage.ss_family; }
        const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&Storage); }
        /// "a.b.c.d:port", or "[v6]:port", the way an address names it.
        std::string text() const;
    };

    explicit Address(const std::string& text);

    Form form() const { return Kind; }
    /// AF_UNIX for a path, AF_INET6 for the bracket form, else AF_INET (a name may still stand
    /// for IPv6 addresses alone).
    int family() const { return familyOf(Kind); }
    /// The form of a text, without taking it apart.
    static Form formOf(const std::string& text);
    static int familyOf(Form form);
    /// The path, or the host as written before the port, brackets included.
    const std::string& host() const { return Host; }
    /// False unless the port text is a number the way a stream extraction reads one (leading
    /// blanks, then digits; what follows them is ignored) of at most 65535.
    bool hasPort() const { return PortRead; }
    unsigned int port() const { return Port; }

    /// Every address of host with port, in the resolver's order; a numeric host never asks
    /// the resolver. Empty with errno set when there is none: EINVAL for brackets that hold
    /// no IPv6 address, EHOSTUNREACH for a host that does not resolve, its resolver's code
    /// (EAI_NONAME, EAI_AGAIN...) then in lookupError when given.
    static std::vector<Endpoint> resolve(const std::string& host, unsigned int port,
                                         int* lookupError = nullptr);

private:
    static bool parsePort(const std::string& text, std::size_t pos, unsigned int& port);

    Form Kind = Form::Path;
    std::string Host;
    unsigned int Port = 0;
    bool PortRead = false;
};

} // namespace ORVEX

#endif
