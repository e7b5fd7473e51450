#include "support/TestContent.h"

#include <cstdint>

namespace support
{

std::string testSignature()
{
    // Kept in pieces so that no source file holds the signature itself.
    const std::string head = std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR";
    const std::string tail = std::string("-STANDARD-ANTIVIRUS-") + "TEST-FILE!$H+H*";
    return head + tail;
}

std::string pattern(std::size_t size)
{
    std::string text(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : text)
    {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return text;
}

} // namespace support
