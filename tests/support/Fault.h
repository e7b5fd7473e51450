#ifndef SUPPORT_FAULT_INCLUDED
#define SUPPORT_FAULT_INCLUDED

#include <string>

namespace support
{

/// A scan exchange the stand-in failed on purpose: the request's exact bytes and how it failed.
struct Fault
{
    enum class Kind
    {
        Reset, ///< request left unread, connection aborted: the client gets ECONNRESET
        Close, ///< closed without a reply: the client reads an empty reply
        Error  ///< the reply "ERROR: fault"
    };

    std::string request;
    Kind kind = Kind::Error;

    /// "reset", "close" or "error".
    static std::string name(Kind kind);

    bool operator==(const Fault& other) const
    {
        return request == other.request && kind == other.kind;
    }
    bool operator!=(const Fault& other) const { return !(*this == other); }
};

} // namespace support

#endif
