#ifndef TESTS_APP_PSEUDOTERMINAL_INCLUDED
#define TESTS_APP_PSEUDOTERMINAL_INCLUDED

/// A pseudo-terminal in raw mode, so that no line end is translated and no byte held back;
/// or nothing at all when not wanted (both descriptors -1).
class PseudoTerminal
{
public:
    PseudoTerminal(bool wanted, unsigned short columns);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    /// The side a child writes to.
    int slave() const { return Slave; }
    void closeSlave();
    /// The side the terminal's bytes come out of; the caller closes it.
    int releaseMaster();

private:
    int Master = -1;
    int Slave = -1;
};

#endif
