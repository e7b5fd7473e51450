#ifndef SUPPORT_FAULTPLAN_INCLUDED
#define SUPPORT_FAULTPLAN_INCLUDED

#include "support/Fault.h"
#include "support/ScriptAction.h"

#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>

namespace support
{

/// Which scan exchanges the stand-in fails on purpose, and how. Every request for one of the
/// fault paths fails; of the other "scan:" requests that no script rule answers, a share
/// fails. The kind is drawn uniformly. One seeded generator makes the same requests in the
/// same order fail the same way. Not thread-safe: the server draws under its request lock.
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
    Fault::Kind drawKind();

    /// A request is faulted when a draw falls below this; 0 when the share is off.
    double Threshold;
    std::set<std::string> Paths;
    std::mt19937 Generator;
};

} // namespace support

#endif
