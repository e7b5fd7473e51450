#ifndef SUPPORT_FILETEXT_INCLUDED
#define SUPPORT_FILETEXT_INCLUDED

#include <optional>
#include <string>

namespace support
{

/// The whole content of a file; nullopt when it cannot be opened or read (a directory too).
std::optional<std::string> readWholeFile(const std::string& path);

} // namespace support

#endif
