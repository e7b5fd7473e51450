#include "support/FaultPlan.h"

#include "support/DefaultResponder.h"

#include <stdexcept>

namespace support
{

namespace
{

// One past the largest 32-bit draw: a share of 1 faults every draw.
constexpr double drawRange = 4294967296.0;

/// splitmix64's finaliser: every bit of the input reaches every bit of the output.
std::uint64_t mix(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

/// FNV-1a over the bytes: fixed, unlike std::hash, wherever the stand-in is built.
std::uint64_t fnv1a(const std::string& text)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    return hash;
}

} // namespace

FaultPlan::FaultPlan(double share, std::uint32_t seed, std::set<std::string> paths)
    : Threshold(share * drawRange), Paths(std::move(paths)), Seed(seed)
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
    return kindOf(draw(request));
}

std::optional<Fault::Kind> FaultPlan::forShare(const std::string& request)
{
    if (Threshold == 0 || !DefaultResponder::scanPath(request))
        return std::nullopt;
    const std::uint64_t drawn = draw(request);
    if (static_cast<double>(drawn >> 32) >= Threshold)
        return std::nullopt;
    return kindOf(drawn);
}

std::uint64_t FaultPlan::draw(const std::string& request)
{
    const std::uint32_t occurrence = Seen[request]++;
    return mix(fnv1a(request) ^ mix((std::uint64_t{Seed} << 32) | occurrence));
}

Fault::Kind FaultPlan::kindOf(std::uint64_t draw)
{
    // The low bits, independent of the high ones that decided the fault; the modulo bias
    // over 2^32 values is far below anything a test could see.
    switch ((draw & 0xffffffffULL) % 3)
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
