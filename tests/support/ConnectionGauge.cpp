/*
 * Counts open connections under one mutex and keeps the highest count, which leave never lowers;
 * each enter needs one matching leave.
 */
#include "support/ConnectionGauge.h"

#include <algorithm>

namespace support
{

void ConnectionGauge::enter()
{
    std::lock_guard<std::mutex> lock(Mutex);
    Peak = std::max(Peak, ++Open);
}

void ConnectionGauge::leave()
{
    std::lock_guard<std::mutex> lock(Mutex);
    --Open;
}

std::size_t ConnectionGauge::peak() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    return Peak;
}

} // namespace support
