#include "scanclient/Exchange.h"

#include <Poco/Exception.h>

namespace ScanEngine
{

AttemptEnd Exchange::run(std::string request, const Hear& hear)
{
    AttemptEnd end;
    try
    {
        // A server that accepts and then falls silent must not hold the client forever.
        Socket.setTimeout(Timeout);
        Socket.connect(Address);
        Socket.send(std::move(request), 0);
        std::string chunk;
        while (Socket.read(chunk) > 0)
            hear(chunk);
    }
    catch (...)
    {
        end.Failure = failureText();
    }
    end.ConnectError = Socket.connectError();
    return end;
}

std::string Exchange::failureText()
{
    return "sendRequest : " + describeCurrent("unknown Exception ");
}

std::string Exchange::describeCurrent(const std::string& unknown)
{
    try
    {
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
    catch (...)
    {
        return unknown;
    }
}

} // namespace ScanEngine
