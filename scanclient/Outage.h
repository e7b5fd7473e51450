#ifndef SCANCLIENT_OUTAGE_INCLUDED
#define SCANCLIENT_OUTAGE_INCLUDED

#include "scanclient/Attempt.h"

#include <string>

namespace ScanEngine
{

/// Whether the scan server could be reached over the attempts of one request: a server that
/// answers, even with an error or nothing, is there; one whose connection failed at the last
/// attempt is away (it may have died during an earlier one), and the walk waits for it.
class Outage
{
public:
    /// A connection to address that ended so can never work: the system refuses the address
    /// outright, the name has no address, or there is no address at all. Waiting cannot mend
    /// it.
    static bool isPermanent(const std::string& address, const AttemptEnd& end);

    explicit Outage(const std::string& address) : Address(address) {}

    /// One attempt: its failed connection, if it did not connect.
    void note(const AttemptEnd& end);
    /// The last attempt failed to connect.
    bool away() const { return LastError != 0; }
    bool permanent() const { return Permanent; }
    /// The server stayed away past the wait, or can never be reached.
    bool gone() const { return Gone || Permanent; }
    void giveUp() { Gone = true; }
    /// Why the last connection failed, as the system says it.
    std::string reason() const;

private:
    const std::string& Address;
    int LastError = 0;
    int LastLookup = 0;
    bool Permanent = false;
    bool Gone = false;
};

} // namespace ScanEngine

#endif
