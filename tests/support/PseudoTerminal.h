#ifndef SUPPORT_PSEUDOTERMINAL_INCLUDED
#define SUPPORT_PSEUDOTERMINAL_INCLUDED

#include "support/Fd.h"

namespace support
{

/// A pseudo-terminal in raw mode, so that no line end is translated and no byte held back.
class PseudoTerminal
{
public:
    explicit PseudoTerminal(unsigned short columns);
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    /// The side a child writes to.
    int slave() const { return Slave.get(); }
    /// Once the child has its copy: reading the master then ends when the child's copies close.
    void closeSlave() { Slave.reset(); }
    /// The side the terminal's bytes come out of.
    Fd& master() { return Master; }

private:
    Fd Master{-1};
    Fd Slave{-1};
};

} // namespace support

#endif
