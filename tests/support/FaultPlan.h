#ifndef SUPPORT_FAULTPLAN_INCLUDED
#define SUPPORT_FAULTPLAN_INCLUDED

#include "support/Fault.h"
#include "support/ScriptAction.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace support
{

/// Which scan exchanges the stand-in fails on purpose, and how. Every request for one of the
/// fault paths fails; of the other "scan:" requests that no script rule answers, a share
/// fails. The kind is drawn uniformly. A draw depends on the seed, the request and how often
/// the same request came before, not on the order of other requests: a client with files in
/// flight meets the same faults as one asking one file at a time. Not thread-safe: the server
/// draws under its request lock.
class FaultPlan
{
public:
    /// share from 0 to 1; paths are what follows "scan:", trigger stripped. Throws
    /// std::invalid_argument for a share outside 0 to 1.
    FaultPlan(double share, std::uint32_t seed, std::set<std::string> paths);

    /// The fault of a request for a fault path, whatever the script says; nullopt otherwise.
    std::optional<Fault::Kind> forPath(const std::string& request);
    /// The fault the share gives a request no script rule answered; nullopt when it is spared
    /// or is no "scan:" request.
    std::optional<Fault::Kind> forShare(const std::string& request);

    /// What the connection gets instead of its answer.
    static ScriptAction action(Fault::Kind kind);

private:
    /// The next draw for this request: 64 bits from the seed, the request and its count.
    std::uint64_t draw(const std::string& request);
    static Fault::Kind kindOf(std::uint64_t draw);

    /// A request is faulted when a draw's high 32 bits fall below this; 0 when the share is off.
    double Threshold;
    std::set<std::string> Paths;
    std::uint32_t Seed;
    std::unordered_map<std::string, std::uint32_t> Seen;
};

} // namespace support

#endif
