/*
 * Turns a fault kind into its lower-case word, with "error" as the fallback.
 */
#include "support/Fault.h"

namespace support
{

std::string Fault::name(Kind kind)
{
    switch (kind)
    {
    case Kind::Reset:
        return "reset";
    case Kind::Close:
        return "close";
    case Kind::Error:
        break;
    }
    return "error";
}

} // namespace support
