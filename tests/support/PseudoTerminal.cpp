#include "support/PseudoTerminal.h"

#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>

namespace support
{

PseudoTerminal::PseudoTerminal(unsigned short columns)
{
    termios mode = {};
    ::cfmakeraw(&mode);
    winsize size = {};
    size.ws_row = 24;
    size.ws_col = columns;
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, &mode, &size) != 0)
        throw std::runtime_error("openpty");
    Master.reset(master);
    Slave.reset(slave);
    // Children get the slave only through dup2, and no other child gets either side.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
}

} // namespace support
