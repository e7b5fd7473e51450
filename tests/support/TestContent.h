#ifndef SUPPORT_TESTCONTENT_INCLUDED
#define SUPPORT_TESTCONTENT_INCLUDED

#include <cstddef>
#include <string>

namespace support
{

/// The standard anti-malware test signature, the 68 bytes a scanner reports as infected.
std::string testSignature();

/// size bytes that differ from chunk to chunk, so a repeated or skipped block shows.
std::string pattern(std::size_t size);

} // namespace support

#endif
