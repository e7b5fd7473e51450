#ifndef SUPPORT_CONNECTIONGAUGE_INCLUDED
#define SUPPORT_CONNECTIONGAUGE_INCLUDED

#include <cstddef>
#include <mutex>

namespace support
{

/// How many connections are open at once, and the most there have been; safe from any thread.
class ConnectionGauge
{
public:
    void enter();
    void leave();
    std::size_t peak() const;

private:
    mutable std::mutex Mutex;
    std::size_t Open = 0;
    std::size_t Peak = 0;
};

} // namespace support

#endif
