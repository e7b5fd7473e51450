/*
 * Puts writes to standard output in order under one lock and keeps the first error, which later
 * calls return without touching the stream. abandon takes the same lock and does not release it,
 * which shuts out later writers.
 */
#include "app/Output.h"

#include <cerrno>
#include <chrono>
#include <iostream>
#include <unistd.h>

namespace
{

constexpr auto ABANDON_WAIT = std::chrono::milliseconds(200);

} // namespace

Output& Output::standard()
{
    static Output out(std::cout, ::isatty(STDOUT_FILENO) != 0);
    return out;
}

Output::Output(std::ostream& out, bool terminal)
    : Out(out), Terminal(terminal), Shown(TerminalText::Breaks::Kept)
{
}

int Output::write(std::string_view text, bool flush, TerminalText::Breaks breaks)
{
    const std::lock_guard<std::timed_mutex> lock(Mutex);
    if (Error != 0)
        return Error;
    // Cleared so that an older errno is not taken for this write's; a stream that fails without
    // setting it is reported as EIO.
    errno = 0;
    if (Terminal && breaks == TerminalText::Breaks::Escaped)
        Out << Shown.rest() << TerminalText::escaped(std::string(text), breaks);
    else if (Terminal)
        Out << Shown.piece(std::string(text));
    else
        Out << text;
    if (flush)
        Out << std::flush;
    // An empty text leaves the line's state as it was, and has no last character to look at.
    if (!text.empty())
        LineOpen = text.back() != '\n';
    if (!Out.good())
        Error = errno != 0 ? errno : EIO;
    return Error;
}

void Output::abandon()
{
    // The lock is kept for good: the process ends before anything else could be written.
    if (!Mutex.try_lock_for(ABANDON_WAIT) || Error != 0)
        return;
    if (Terminal)
    {
        Out << Shown.rest();
        if (LineOpen)
            Out << '\n';
    }
    Out << std::flush;
}
