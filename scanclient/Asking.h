#ifndef SCANCLIENT_ASKING_INCLUDED
#define SCANCLIENT_ASKING_INCLUDED

#include "scanclient/AttemptSource.h"

#include <cstddef>
#include <string>

namespace ScanEngine
{

class Outage;
class ScanState;

/// Asks the scan server about one object on the walk's thread: the attempts of its request
/// under the retry rule, made now or already made in flight, heard through the hooks, and the
/// wait for a server that is away. The one path of every request of a walk.
class Asking
{
public:
    explicit Asking(const ScanState& state) : State(state) {}

    /// The final reply to the request whose attempts source makes; outage tells whether the
    /// server was there at the end.
    std::string ask(AttemptSource& source, Outage& outage);
    /// The attempts the last ask made, over all its rounds.
    unsigned int attempts() const { return Attempts; }
    /// One attempt of request now, on a blocking connection, its chunks heard as they arrive.
    AttemptEnd now(const std::string& request, const Hear& hear) const;
    /// An attempt made ahead, heard now.
    AttemptEnd replay(Attempt& made, const Hear& hear);
    /// The pause before every attempt after the first.
    void waitBetweenAttempts();
    /// Probes the server with request once a second until a connection gets through (that
    /// attempt, not yet heard, in probe), the server wait ends or the task is cancelled;
    /// tellFirst, when given, before each of its lines.
    AttemptSource::Wait awaitServer(const std::string& request, Outage& outage, Attempt& probe,
                                    const std::function<void()>& tellFirst);
    /// Logs the failure of an attempt heard later.
    void tell(const std::string& failure) const;
    /// The trigger prefix, the command and its argument.
    std::string request(const char* command, const std::string& argument) const;
    /// A raw request: one attempt, heard, its failure logged; the reply or "ERROR".
    std::string once(std::string request);

private:
    void hear(std::string& chunk, std::string& reply);
    /// The reply an attempt leaves, its failure logged.
    std::string outcome(const AttemptEnd& end, std::string reply);

    /// The client's state.
    const ScanState& State;
    unsigned int Attempts = 0;
    /// The bytes of the attempt being replayed, which the reply is built to hold.
    std::size_t Expected = 0;
    bool Cut = false;
};

} // namespace ScanEngine

#endif
