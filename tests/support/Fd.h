#ifndef SUPPORT_FD_INCLUDED
#define SUPPORT_FD_INCLUDED

#include <unistd.h>

namespace support
{

/// Owns one raw descriptor; a negative one is none.
class Fd
{
public:
    explicit Fd(int fd) : Value(fd) {}
    ~Fd()
    {
        if (Value >= 0)
            ::close(Value);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return Value; }

private:
    int Value;
};

} // namespace support

#endif
