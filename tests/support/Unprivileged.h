#ifndef SUPPORT_UNPRIVILEGED_INCLUDED
#define SUPPORT_UNPRIVILEGED_INCLUDED

#include <functional>

namespace support
{

/// Runs check as an unprivileged user: as root in a child that has become nobody (root passes
/// every permission check), else right here. 0 passed, 1 failed, 2 the child could not drop
/// its rights.
int runUnprivileged(const std::function<bool()>& check);

} // namespace support

#endif
