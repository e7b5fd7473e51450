#ifndef SUPPORT_FILETEXT_INCLUDED
#define SUPPORT_FILETEXT_INCLUDED

#include <optional>
#include <string>

namespace support
{

/// The whole content of a file; nullopt when it cannot be opened or read (a directory too).
std::optional<std::string> readWholeFile(const std::string& path);

/// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::string& path);

/// Creates or replaces the file with exactly content; throws std::runtime_error when it cannot.
void writeFile(const std::string& path, const std::string& content);

} // namespace support

#endif
