#ifndef SUPPORT_TESTCONTENT_INCLUDED
#define SUPPORT_TESTCONTENT_INCLUDED

#include <string>

namespace support
{

/// The standard anti-malware test signature, the 68 bytes a scanner reports as infected.
std::string testSignature();

} // namespace support

#endif
