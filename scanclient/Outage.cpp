#include "scanclient/Outage.h"

#include <cerrno>
#include <cstring>

namespace ScanEngine
{

bool Outage::isPermanent(const std::string& address, int connectError)
{
    if (connectError != 0 && address.empty())
        return true;
    switch (connectError)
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

void Outage::note(int connectError)
{
    LastError = connectError;
    Permanent = Permanent || isPermanent(Address, connectError);
}

std::string Outage::reason() const
{
    // A connect whose wait ran out says it was still under way: it timed out.
    const int error = LastError == EINPROGRESS || LastError == EAGAIN ? ETIMEDOUT : LastError;
    return std::strerror(error);
}

} // namespace ScanEngine
