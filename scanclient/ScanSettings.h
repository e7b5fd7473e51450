#ifndef SCANCLIENT_SCANSETTINGS_INCLUDED
#define SCANCLIENT_SCANSETTINGS_INCLUDED

#include "scanclient/ExchangeBounds.h"

#include <Poco/Timespan.h>

#include <chrono>
#include <string>

namespace ScanEngine
{

/// What a walk takes of the client's settings once, when it starts: a setter called during
/// the walk counts from the next one.
struct ScanSettings
{
    /// The server's Unix path or host:port.
    std::string SocketPath;
    /// The prefix of every request: a name and "#", or nothing.
    std::string TriggerName;
    ExchangeBounds Bounds;
    /// Before every attempt after the first.
    std::chrono::milliseconds RetryPause{0};
    /// How long a server found away is waited for.
    Poco::Timespan ServerWait;
    /// The files asked for to be in flight, before the descriptor limit has its say.
    unsigned int Concurrency = 1;
    /// The directory levels whose listing stays open while their entries are walked.
    unsigned int ListingsOpen = 0;
    /// Whether the walk keeps to each start's device.
    bool OneFileSystem = false;
};

} // namespace ScanEngine

#endif
