#ifndef SUPPORT_SOCKETFILE_INCLUDED
#define SUPPORT_SOCKETFILE_INCLUDED

#include <string>

namespace support
{

/// Leaves a socket file at path whose socket is gone; throws std::runtime_error when it cannot.
void makeSocketFile(const std::string& path);

} // namespace support

#endif
