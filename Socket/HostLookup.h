#ifndef SOCKET_HOSTLOOKUP_INCLUDED
#define SOCKET_HOSTLOOKUP_INCLUDED

#include "Socket/Address.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ORVEX
{

/// The addresses a server's host:port stands for, looked up once and kept for the connects of
/// a whole scan, so that a name costs the resolver once, not once per connect. It is looked
/// up again only when asked (every address failed), at most once a minute, and a name that
/// no longer resolves keeps the addresses it had: the server is then away, not unknown. A
/// Unix path is never looked up. Shared by threads; only get() and refresh() ask the
/// resolver, on the caller's thread.
class HostLookup
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration AGAIN = std::chrono::seconds(60);

    /// What one lookup gave: the addresses, else errno and the resolver's code.
    struct Result
    {
        std::vector<Address::Endpoint> Endpoints;
        int Error = 0;
        int LookupError = 0;
    };

    explicit HostLookup(std::string address);
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    const std::string& address() const { return Text; }
    /// The latest lookup's result; the first call looks the name up.
    std::shared_ptr<const Result> get();
    /// Every address failed: looks the name up again, unless it was within AGAIN; a lookup
    /// that found no address is made again at once.
    void refresh();

private:
    std::shared_ptr<const Result> lookUp() const;

    const std::string Text;
    std::mutex Mutex;
    std::shared_ptr<const Result> Latest;
    Clock::time_point When;
};

} // namespace ORVEX

#endif
