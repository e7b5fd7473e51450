#ifndef APP_OUTPUT_INCLUDED
#define APP_OUTPUT_INCLUDED

#include "app/TerminalText.h"

#include <mutex>
#include <ostream>
#include <string_view>

/// Standard output: every byte the program writes there goes through here. On a terminal,
/// control characters are shown escaped; to a pipe or a file every byte stays as it is, for
/// the echo line is an interface. Safe from any thread.
class Output
{
public:
    /// The process's standard output.
    static Output& standard();

    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    /// Writes text, flushed when asked. Returns the errno of the first write that failed, 0
    /// while none has; after a failure nothing more is written. On a terminal, breaks says
    /// whether TAB and LF stay: a file name escapes them, so that it cannot forge a line.
    int write(std::string_view text, bool flush = false,
              TerminalText::Breaks breaks = TerminalText::Breaks::Kept);
    /// Whether standard output is a terminal, where text is shown escaped.
    bool terminal() const { return Terminal; }
    /// For a process that a signal is about to end: flushes what is buffered and, on a
    /// terminal, ends a line left open; nothing is written after it. Gives up after a short
    /// wait while a write holds the output (a stopped terminal, a full pipe).
    void abandon();

private:
    Output(std::ostream& out, bool terminal);

    std::timed_mutex Mutex;
    std::ostream& Out;
    const bool Terminal;
    TerminalText Shown;
    bool LineOpen = false;
    int Error = 0;
};

#endif
