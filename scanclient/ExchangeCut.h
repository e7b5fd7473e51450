#ifndef SCANCLIENT_EXCHANGECUT_INCLUDED
#define SCANCLIENT_EXCHANGECUT_INCLUDED

#include <stdexcept>
#include <string>

namespace ScanEngine
{

/// An exchange ended by one of its bounds: what() is the text to log; a reply cut at its size
/// bound also gives the file's final reply.
class ExchangeCut : public std::runtime_error
{
public:
    explicit ExchangeCut(const std::string& text, std::string finalReply = std::string())
        : std::runtime_error(text), FinalReply(std::move(finalReply))
    {
    }

    std::string FinalReply;
};

} // namespace ScanEngine

#endif
