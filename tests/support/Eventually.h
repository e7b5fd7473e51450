#ifndef SUPPORT_EVENTUALLY_INCLUDED
#define SUPPORT_EVENTUALLY_INCLUDED

#include <functional>

namespace support
{

/// Waits until condition holds, asking every few milliseconds; false after a generous bound,
/// so that a fault fails the test instead of hanging it.
bool eventually(const std::function<bool()>& condition);

} // namespace support

#endif
