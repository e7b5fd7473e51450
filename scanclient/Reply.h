#ifndef SCANCLIENT_REPLY_INCLUDED
#define SCANCLIENT_REPLY_INCLUDED

#include <string_view>

namespace ScanEngine
{

/// The classes of a scan server's reply, by exact, case-sensitive comparison.
namespace Reply
{

enum class Class
{
    /// Exactly "OK".
    Clean,
    /// Its first five characters are "ERROR".
    Failed,
    /// Nothing at all: the server closed without writing.
    Empty,
    /// Anything else: an infection report.
    Infected
};

inline Class classify(std::string_view reply)
{
    if (reply == "OK")
        return Class::Clean;
    if (reply.substr(0, 5) == "ERROR")
        return Class::Failed;
    if (reply.empty())
        return Class::Empty;
    return Class::Infected;
}

/// A reply that is not asked again: clean or infected.
inline bool isFinal(std::string_view reply)
{
    const Class kind = classify(reply);
    return kind == Class::Clean || kind == Class::Infected;
}

} // namespace Reply

} // namespace ScanEngine

/// The name programs written before the engine's namespace use.
namespace Reply = ScanEngine::Reply;

#endif
