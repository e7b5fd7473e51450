#ifndef SCANCLIENT_NOSERVEREXCEPTION_INCLUDED
#define SCANCLIENT_NOSERVEREXCEPTION_INCLUDED

#include "qztools/Exception"

#include <string>

/// The scan server could not be reached for longer than the walk waits for it, or its
/// address can never work: the walk ends after the file it was asking about. Of the error
/// base alone, so that the engine's installed headers need none of the socket module's.
class NoServerException : public ORVEX::Exception
{
public:
    NoServerException(const std::string& address, const std::string& reason)
        : ORVEX::Exception("NoServerException", "No scan server at " + address + ": " + reason),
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
