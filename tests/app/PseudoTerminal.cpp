/*
 * Opens a raw pseudo-terminal pair of 24 rows and the given width; the caller may take the master
 * over with releaseMaster, and the destructor closes whichever side is still held.
 */
#include "PseudoTerminal.h"

#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal(bool wanted, unsigned short columns)
{
    if (!wanted)
        return;
    termios mode = {};
    ::cfmakeraw(&mode);
    winsize size = {};
    size.ws_row = 24;
    size.ws_col = columns;
    if (::openpty(&Master, &Slave, nullptr, &mode, &size) != 0)
        throw std::runtime_error("openpty");
    // Children get the slave only through dup2, and no other child gets either side.
    ::fcntl(Master, F_SETFD, FD_CLOEXEC);
    ::fcntl(Slave, F_SETFD, FD_CLOEXEC);
}

PseudoTerminal::~PseudoTerminal()
{
    closeSlave();
    if (Master >= 0)
        ::close(Master);
}

void PseudoTerminal::closeSlave()
{
    if (Slave >= 0)
        ::close(Slave);
    // With -1 stored, a second call, such as the destructor's, closes nothing.
    Slave = -1;
}

int PseudoTerminal::releaseMaster()
{
    const int master = Master;
    Master = -1;
    return master;
}
