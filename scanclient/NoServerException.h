#ifndef SCANCLIENT_NOSERVEREXCEPTION_INCLUDED
#define SCANCLIENT_NOSERVEREXCEPTION_INCLUDED

#include "Socket/SocketErrors.h"

#include <string>

/// The scan server could not be reached for longer than the walk waits for it, or its
/// address can never work: the walk ends after the file it was asking about.
class NoServerException : public ORVEX::SocketException
{
public:
    NoServerException(const std::string& address, const std::string& reason)
        : ORVEX::SocketException("NoServerException",
                                 "No scan server at " + address + ": " + reason),
          Address(address), Reason(reason)
    {
    }
    ~NoServerException() noexcept override = default;

    const std::string& address() const { return Address; }
    const std::string& reason() const { return Reason; }

private:
    std::string Address;
    std::string Reason;
};

#endif
