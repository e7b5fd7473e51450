#include "support/FaultPlan.h"

#include "support/DefaultResponder.h"

#include <stdexcept>

namespace support
{

namespace
{

// One past the generator's largest draw: a share of 1 faults every draw.
constexpr double drawRange = 4294967296.0;

} // namespace

FaultPlan::FaultPlan(double share, std::uint32_t seed, std::set<std::string> paths)
    : Threshold(share * drawRange), Paths(std::move(paths)), Generator(seed)
{
    // Written so that NaN fails too.
    if (!(share >= 0 && share <= 1))
        throw std::invalid_argument("fault share must be from 0 to 1");
}

std::optional<Fault::Kind> FaultPlan::forPath(const std::string& request)
{
    if (Paths.empty())
        return std::nullopt;
    const std::optional<std::string> path = DefaultResponder::scanPath(request);
    if (!path || Paths.count(*path) == 0)
        return std::nullopt;
    return drawKind();
}

std::optional<Fault::Kind> FaultPlan::forShare(const std::string& request)
{
    if (Threshold == 0 || !DefaultResponder::scanPath(request))
        return std::nullopt;
    // The generator's raw draws, not a std distribution: those are the same in every
    // standard library, so a seed gives the same faults wherever the stand-in was built.
    if (static_cast<double>(Generator()) >= Threshold)
        return std::nullopt;
    return drawKind();
}

Fault::Kind FaultPlan::drawKind()
{
    // The modulo bias over 2^32 draws is far below anything a test could see.
    switch (Generator() % 3)
    {
    case 0:
        return Fault::Kind::Reset;
    case 1:
        return Fault::Kind::Close;
    default:
        return Fault::Kind::Error;
    }
}

ScriptAction FaultPlan::action(Fault::Kind kind)
{
    switch (kind)
    {
    case Fault::Kind::Reset:
        // Drop leaves the request unread, so closing resets a Unix socket too.
        return ScriptAction::drop();
    case Fault::Kind::Close:
        return ScriptAction::close();
    case Fault::Kind::Error:
        break;
    }
    return ScriptAction::reply("ERROR: fault");
}

} // namespace support
