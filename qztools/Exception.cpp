/*
 * Holds an exception's name and message apart and joins them only when the text is asked for, so a
 * changed name or message shows in the next what().
 */
#include "qztools/Exception"

namespace ORVEX
{

Exception::Exception(const std::string& name, const std::string& message)
    : Name(name), Message(message)
{
}

Exception::Exception(const std::string& name, int code) : Name(name)
{
    setMessageCode(code);
}

Exception::~Exception() noexcept = default;

std::string Exception::displayText() const
{
    return Name + " : " + Message;
}

const char* Exception::what() const noexcept
{
    try
    {
        // Kept in the object because the returned pointer must outlive this call; the next what()
        // overwrites it.
        Shown = displayText();
    }
    catch (...)
    {
        // Out of memory: the name alone, which needs nothing new.
        return Name.c_str();
    }
    return Shown.c_str();
}

std::string Exception::getName() const
{
    return Name;
}

std::string Exception::getMessage() const
{
    return Message;
}

void Exception::setMessageCode(int code)
{
    // Code 5 becomes "(5)".
    Message = "(" + std::to_string(code) + ")";
}

void Exception::setName(const std::string& name)
{
    Name = name;
}

void Exception::setMessage(const std::string& message)
{
    Message = message;
}

} // namespace ORVEX
