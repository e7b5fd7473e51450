#ifndef SOCKET_CLIENTSOCKET_INCLUDED
#define SOCKET_CLIENTSOCKET_INCLUDED

#include "Socket/Address.h"
#include "Socket/Socket.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ORVEX
{

class HostLookup;

/// The connecting socket: a Unix-domain path, or a host and port over IPv4 or IPv6
/// (Address). A host's addresses are tried in turn; one of the other family than the
/// descriptor's gets a new descriptor of that family and the same type.
class ClientSocket : public Socket
{
public:
    /// How a connect on a non-blocking socket stands.
    enum class Connecting
    {
        Done,
        /// Under way: the socket turns writable when it is over (TCP).
        UnderWay,
        /// The listener's backlog is full: try again later (a Unix-domain socket).
        Busy
    };

    ClientSocket();
    ClientSocket(int af, int type);

    /// Throws SocketConnectingException naming the address and errno (of the last address
    /// tried); a path that does not fit or a bad port (EINVAL), or a host without an address
    /// (EHOSTUNREACH), fail the same way.
    virtual void connect(const std::string& address);
    /// connect for a non-blocking socket; fails as connect does.
    [[nodiscard]] Connecting startConnect(const std::string& address);
    /// Once an UnderWay connect turned the socket writable: Done, or UnderWay again when that
    /// address failed and the next one is under way (the descriptor may have changed); fails
    /// as connect does when no address is left.
    [[nodiscard]] Connecting finishConnect(const std::string& address);
    /// Throws the error connect throws for the address and errno error.
    [[noreturn]] static void failConnect(const std::string& address, int error);
    /// Ends a connect with errno error (a wait that timed out): throws as connect does.
    [[noreturn]] void giveUpConnect(const std::string& address, int error);
    /// Whether the socket is ready for events (POLLIN, POLLOUT) now, without waiting: a wait
    /// that reached its deadline is judged only once nothing has come.
    bool ready(short events) const;
    /// A host's addresses come from lookup, which the caller keeps for the address it connects
    /// to, instead of the resolver on every connect; null: the resolver.
    void useLookup(HostLookup* lookup) { Lookup = lookup; }
    /// The errno of the last connect that failed; 0 when none did.
    int connectError() const { return ConnectErrno; }
    /// The resolver's code (EAI_NONAME, EAI_AGAIN...) when the host had no address; 0 else.
    int lookupError() const { return LookupError; }
    /// From now on a Unix-domain connect succeeds only to a listener that root or owner runs
    /// (its SO_PEERCRED); any other fails with EPERM, so that no one else's server is heard.
    void requirePeer(uid_t owner) { PeerOwner = static_cast<long>(owner); }

protected:
    /// The addresses a TCP connect tries, in order; empty with errno set when there are none,
    /// and the resolver's code in lookupError when it had none for the name.
    virtual std::vector<Address::Endpoint> resolve(const Address& address, int& lookupError) const;

private:
    /// Resolves a TCP address for the connects to come; false with errno set.
    bool prepare(const Address& address);
    /// Connects to the addresses from the next one on: 0 once one connects, else -1 with
    /// errno of the last; with untilUnderWay, an EINPROGRESS stops there.
    int connectNext(bool untilUnderWay);
    /// What a non-blocking connect's result (with errno) means for a path or a TCP address.
    Connecting standing(int result, const std::string& address, bool path);
    int connectUnix(const std::string& address);

    /// Whether the connected Unix-domain peer runs as root or PeerOwner.
    bool peerAllowed() const;

    HostLookup* Lookup = nullptr;
    int ConnectErrno = 0;
    int LookupError = 0;
    /// The user beside root whose listener may be heard; -1 for any.
    long PeerOwner = -1;
    std::vector<Address::Endpoint> Endpoints;
    std::size_t Next = 0;
    /// A connect has failed on the descriptor: the next address gets a fresh one.
    bool Spent = false;
};

} // namespace ORVEX

#endif
