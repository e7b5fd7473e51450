#include "support/TestContent.h"

namespace support
{

std::string testSignature()
{
    // Kept in pieces so that no source file holds the signature itself.
    const std::string head = std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR";
    const std::string tail = std::string("-STANDARD-ANTIVIRUS-") + "TEST-FILE!$H+H*";
    return head + tail;
}

} // namespace support
