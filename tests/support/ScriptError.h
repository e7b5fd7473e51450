#ifndef SUPPORT_SCRIPTERROR_INCLUDED
#define SUPPORT_SCRIPTERROR_INCLUDED

#include "qztools/Exception"

namespace support
{

/// A script that cannot be read or understood; the message names the source and line.
ORVEX_DECLARE_EXCEPTION(ScriptError, ORVEX::Exception)

} // namespace support

#endif
