#include "scanclient/Exchange.h"

#include <Poco/Exception.h>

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
