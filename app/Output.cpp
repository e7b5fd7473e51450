#include "app/Output.h"

#include <cerrno>
#include <iostream>
#include <unistd.h>

Output& Output::standard()
{
    static Output out(std::cout, ::isatty(STDOUT_FILENO) != 0);
    return out;
}

Output::Output(std::ostream& out, bool terminal)
    : Out(out), Terminal(terminal), Shown(TerminalText::Breaks::Kept)
{
}

int Output::write(std::string_view text, bool flush)
{
    const std::lock_guard<std::mutex> lock(Mutex);
    if (Error != 0)
        return Error;
    errno = 0;
    if (Terminal)
        Out << Shown.piece(std::string(text));
    else
        Out << text;
    if (flush)
        Out << std::flush;
    if (!Out.good())
        Error = errno != 0 ? errno : EIO;
    return Error;
}
