#ifndef SCANCLIENT_ATTEMPT_INCLUDED
#define SCANCLIENT_ATTEMPT_INCLUDED

#include "scanclient/HeldChunks.h"
#include "scanclient/Reply.h"

#include <string>

namespace ScanEngine
{

/// How one attempt of a request ended: the text to log when the exchange failed (empty when it
/// ended normally), the errno of a connection that failed (0 once connected), and whether the
/// server's absence held the request instead of an attempt.
struct AttemptEnd
{
    std::string Failure;
    int ConnectError = 0;
    /// The resolver's code when the host had no address (EAI_NONAME, EAI_AGAIN...); 0 else.
    int LookupError = 0;
    bool Held = false;
    /// The file's reply when the exchange's failure ends its attempts (a reply cut at its
    /// size bound); empty for any other end.
    std::string FinalReply;
    /// The round's verdict once judged: whether another attempt follows, for a reply of that
    /// class.
    bool Judged = false;
    bool Again = false;
    Reply::Class JudgedAs = Reply::Class::Empty;
    /// Its failure was logged already, before the wait for the server it found away.
    bool Told = false;
};

/// One attempt made ahead, kept until the walk hears it.
struct Attempt
{
    HeldChunks Chunks;
    AttemptEnd End;
    /// The outage that held the request, for an attempt that is a hold.
    unsigned long Outage = 0;
};

} // namespace ScanEngine

#endif
