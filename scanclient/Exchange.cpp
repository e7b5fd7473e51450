#include "scanclient/Exchange.h"

#include <Poco/Exception.h>

#include <poll.h>

namespace ScanEngine
{

AttemptEnd Exchange::run(std::string request, const Hear& hear)
{
    AttemptEnd end;
    try
    {
        // A server that accepts and then falls silent must not hold the client forever.
        Socket.setTimeout(static_cast<unsigned long>(Bounds.Silence.totalMicroseconds()));
        Start.update();
        Socket.connect(Address);
        Socket.send(std::move(request), 0);
        std::string chunk;
        std::size_t received = 0;
        while (readWithin(chunk) > 0)
            Bounds.take(chunk, received, hear);
    }
    catch (...)
    {
        fail(end);
    }
    noteConnect(end, Socket);
    return end;
}

void Exchange::noteConnect(AttemptEnd& end, const ORVEX::ClientSocket& socket)
{
    end.ConnectError = socket.connectError();
    end.LookupError = socket.lookupError();
}

unsigned int Exchange::readWithin(std::string& chunk)
{
    try
    {
        return readBounded(chunk);
    }
    catch (const ORVEX::ESocketRead&)
    {
        // A silence that ran out while the process could not run (stopped, starved): what
        // came meanwhile is read before the silence is judged.
        if (!Socket.readTimedOut() || !Socket.ready(POLLIN))
            throw;
    }
    return readBounded(chunk);
}

unsigned int Exchange::readBounded(std::string& chunk)
{
    const Poco::Timespan::TimeDiff whole = Bounds.whole().totalMicroseconds();
    if (whole <= 0)
        return Socket.read(chunk);
    const Poco::Timespan::TimeDiff left = whole - Start.elapsed();
    // Judged once nothing more has come: a reply there whole is heard whole.
    if (left <= 0 && !Socket.ready(POLLIN))
        Bounds.tooSlow();
    // Only the end of the whole bound shortens the wait: no system call per read otherwise.
    if (left <= 0 || left >= Bounds.Silence.totalMicroseconds())
        return Socket.read(chunk);
    Socket.setReceiveTimeout(static_cast<unsigned long>(left));
    try
    {
        return Socket.read(chunk);
    }
    catch (const ORVEX::ESocketRead&)
    {
        if (Start.elapsed() >= whole && !(Socket.readTimedOut() && Socket.ready(POLLIN)))
            Bounds.tooSlow();
        throw;
    }
}

void Exchange::fail(AttemptEnd& end)
{
    end.Failure = failureText();
    try
    {
        throw;
    }
    catch (const ExchangeCut& cut)
    {
        end.FinalReply = cut.FinalReply;
    }
    catch (...)
    {
    }
}

std::string Exchange::failureText()
{
    return "sendRequest : " + describeCurrent("unknown Exception ");
}

std::string Exchange::describeCurrent(const std::string& unknown)
{
    try
    {
        // Poco::Exception derives from std::exception, so it has to be caught first for
        // displayText() to be used.
        throw;
    }
    catch (const Poco::Exception& e)
    {
        return e.displayText();
    }
    catch (const ORVEX::Exception& e)
    {
        return e.displayText();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    catch (...)
    {
        return unknown;
    }
}

} // namespace ScanEngine
