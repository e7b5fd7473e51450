/*
 * Keeps one resolver result for an address behind a mutex: get fills it on first use and refresh
 * replaces it. Callers share a pointer to a constant Result, so a replacement leaves the one they
 * hold intact.
 */
#include "Socket/HostLookup.h"

#include <cerrno>

namespace ORVEX
{

HostLookup::HostLookup(std::string address) : Text(std::move(address))
{
}

std::shared_ptr<const HostLookup::Result> HostLookup::get()
{
    const std::lock_guard<std::mutex> lock(Mutex);
    if (!Latest)
    {
        Latest = lookUp();
        When = Clock::now();
    }
    return Latest;
}

void HostLookup::refresh()
{
    const std::lock_guard<std::mutex> lock(Mutex);
    const bool found = Latest && !Latest->Endpoints.empty();
    if (found && Clock::now() - When < AGAIN)
        return;
    std::shared_ptr<const Result> fresh = lookUp();
    // Set even when the old addresses are kept, so a failed lookup starts the wait too: after one
    // at 70 s, a refresh at 100 s returns at once.
    When = Clock::now();
    if (fresh->Endpoints.empty() && found)
        return;
    Latest = std::move(fresh);
}

std::shared_ptr<const HostLookup::Result> HostLookup::lookUp() const
{
    auto result = std::make_shared<Result>();
    const Address parsed(Text);
    if (parsed.form() == Address::Form::Path)
        return result;
    result->Endpoints = Address::resolve(parsed.host(), parsed.port(), &result->LookupError);
    if (result->Endpoints.empty())
        result->Error = errno;
    return result;
}

} // namespace ORVEX
