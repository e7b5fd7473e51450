#include "support/Eventually.h"

#include <chrono>
#include <thread>

namespace support
{

bool eventually(const std::function<bool()>& condition)
{
    using namespace std::chrono_literals;
    // Long enough for a loaded machine under a sanitizer; it only matters when a test fails.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

} // namespace support
