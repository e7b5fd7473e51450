#include "scanclient/Exchange.h"

#include <Poco/Exception.h>

std::string Exchange::failureText()
{
    try
    {
        throw;
    }
    catch (const Poco::Exception& e)
    {
        return "sendRequest : " + e.displayText();
    }
    catch (const ORVEX::Exception& e)
    {
        return "sendRequest : " + e.displayText();
    }
    catch (...)
    {
        return "sendRequest : unknown Exception ";
    }
}
