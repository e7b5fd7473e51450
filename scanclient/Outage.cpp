#include "scanclient/Outage.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>

namespace ScanEngine
{

bool Outage::isPermanent(const std::string& address, const AttemptEnd& end)
{
    if (end.ConnectError != 0 && address.empty())
        return true;
    // A name the resolver knows nothing of; a temporary failure of the name service is waited
    // for like a refused connection.
    if (end.LookupError == EAI_NONAME || end.LookupError == EAI_FAIL)
        return true;
    switch (end.ConnectError)
    {
    case ENAMETOOLONG:
    case EINVAL:
    case EAFNOSUPPORT:
    case EACCES:
    case EPERM:
    case EPROTOTYPE:
        return true;
    default:
        return false;
    }
}

void Outage::note(const AttemptEnd& end)
{
    LastError = end.ConnectError;
    LastLookup = end.LookupError;
    Permanent = Permanent || isPermanent(Address, end);
}

std::string Outage::reason() const
{
    if (LastLookup != 0)
        return ::gai_strerror(LastLookup);
    // A connect whose wait ran out says it was still under way: it timed out.
    const int error = LastError == EINPROGRESS || LastError == EAGAIN ? ETIMEDOUT : LastError;
    return std::strerror(error);
}

} // namespace ScanEngine
