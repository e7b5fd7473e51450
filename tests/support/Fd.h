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
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return Value; }
    /// Closes the one held, if any, and holds fd instead.
    void reset(int fd = -1)
    {
        if (Value >= 0)
            ::close(Value);
        Value = fd;
    }

private:
    int Value;
};

} // namespace support

#endif
