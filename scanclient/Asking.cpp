#include "scanclient/Asking.h"

#include "Socket/HostLookup.h"
#include "scanclient/Exchange.h"
#include "scanclient/Outage.h"
#include "scanclient/Round.h"
#include "scanclient/ScanState.h"

#include <Poco/Logger.h>
#include <Poco/NumberFormatter.h>
#include <Poco/Timestamp.h>

#include <cstring>

namespace ScanEngine
{

namespace
{

constexpr long SERVER_PROBE_MS = 1000;

} // namespace

std::string Asking::ask(AttemptSource& source, Outage& outage)
{
    std::string reply;
    Round round;
    Attempts = 0;
    for (;;)
    {
        std::string heard;
        ++Attempts;
        AttemptEnd end =
            source.attempt(round.made() + 1, [&](std::string& chunk) { hear(chunk, heard); });
        outage.note(end);
        reply = outcome(end, std::move(heard));
        if (round.again(end, reply, outage.permanent()))
            continue;
        if (!outage.away() || outage.gone())
            break;
        // The file stays as the round left it unless the server comes back.
        if (source.awaitServer(outage) != AttemptSource::Wait::Back)
            break;
        round.restart();
    }
    return Round::finalReply(std::move(reply));
}

void Asking::tell(const std::string& failure) const
{
    State.Log.debug(failure);
}

std::string Asking::outcome(const AttemptEnd& end, std::string reply)
{
    if (!end.Failure.empty() && !end.Told)
        tell(end.Failure);
    if (!end.FinalReply.empty())
        return end.FinalReply;
    if (!end.Failure.empty() || end.Held)
        return Exchange::FAILED_REPLY;
    return reply;
}

void Asking::hear(std::string& chunk, std::string& reply)
{
    State.Hooks.OnResponse(chunk);
    if (Cut)
        return;
    // A reply made ahead is built at its size, not grown to twice it.
    if (reply.empty() && Expected > chunk.size())
        reply.reserve(Expected);
    reply += chunk;
}

AttemptEnd Asking::now(const std::string& request, const Hear& hear) const
{
    ORVEX::HostLookup* lookup = State.Lookup;
    Exchange exchange(State.SocketPath, State.Bounds, lookup);
    AttemptEnd end = exchange.run(request, hear);
    // Every address failed: the name may stand for others now.
    if (end.ConnectError != 0 && lookup != nullptr)
        lookup->refresh();
    return end;
}

AttemptEnd Asking::replay(Attempt& made, const Hear& hear)
{
    AttemptEnd end = std::move(made.End);
    // A reply cut at its bound is heard but not built: the cut gives the final reply.
    Cut = !end.FinalReply.empty();
    Expected = made.Chunks.bytes();
    try
    {
        // Each chunk let go once heard: a long reply is not held twice, as chunks and whole.
        made.Chunks.hearAll(hear);
    }
    catch (...)
    {
        Exchange::fail(end);
    }
    Expected = 0;
    Cut = false;
    return end;
}

void Asking::waitBetweenAttempts()
{
    // A cancellation cuts the pause short but not the attempts of the file.
    State.sleep(static_cast<long>(State.RetryPause.count()));
}

AttemptSource::Wait Asking::awaitServer(const std::string& request, Outage& outage, Attempt& probe,
                                        const std::function<void()>& tellFirst)
{
    if (State.isCancelled())
        return AttemptSource::Wait::Cancelled;
    if (tellFirst)
        tellFirst();
    State.Log.information("Waiting for the scan server at " + State.SocketPath + ": " +
                          outage.reason());
    // The attempt that found the server away was the first probe: the next comes a step on.
    const Poco::Timestamp start;
    for (;;)
    {
        if (start.elapsed() + SERVER_PROBE_MS * 1000 > State.ServerWait.totalMicroseconds())
        {
            outage.giveUp();
            return AttemptSource::Wait::GaveUp;
        }
        State.sleep(SERVER_PROBE_MS);
        if (State.isCancelled())
            return AttemptSource::Wait::Cancelled;
        probe = Attempt();
        probe.End = now(request, [&](std::string& chunk) { probe.Chunks.add(chunk); });
        if (probe.End.ConnectError == 0)
        {
            if (tellFirst)
                tellFirst();
            // A log then shows how long the outage lasted.
            State.Log.information(
                "The scan server at " + State.SocketPath + " answers again after " +
                Poco::NumberFormatter::format(static_cast<double>(start.elapsed()) / 1e6, 1) +
                " s");
            return AttemptSource::Wait::Back;
        }
        outage.note(probe.End);
        if (outage.permanent())
            return AttemptSource::Wait::GaveUp;
    }
}

std::string Asking::request(const char* command, const std::string& argument) const
{
    // Built straight into the exchange's argument: no copy per attempt.
    std::string text;
    text.reserve(State.TriggerName.size() + std::strlen(command) + argument.size());
    text.append(State.TriggerName).append(command).append(argument);
    return text;
}

std::string Asking::once(std::string request)
{
    std::string reply;
    const AttemptEnd end = now(request, [&](std::string& chunk) { hear(chunk, reply); });
    return outcome(end, std::move(reply));
}

} // namespace ScanEngine
