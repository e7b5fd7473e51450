/*
 * Ties a descriptor's lifetime to one object: a move hands it over and leaves -1 behind, so a
 * single owner closes it.
 */
#ifndef APP_DESCRIPTOR_INCLUDED
#define APP_DESCRIPTOR_INCLUDED

#include <unistd.h>

/// Owns one raw descriptor, closed with it; a negative one is none.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) noexcept : Value(fd) {}
    ~Descriptor()
    {
        if (Value >= 0)
            ::close(Value);
    }
    Descriptor(Descriptor&& other) noexcept : Value(other.Value) { other.Value = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other)
        {
            // Holds the old descriptor and closes it at the end of this block; without the check
            // above, a self-move would close the one to keep.
            Descriptor gone(Value);
            Value = other.Value;
            other.Value = -1;
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return Value; }
    bool valid() const { return Value >= 0; }

private:
    int Value;
};

#endif
