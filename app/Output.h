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
    /// while none has; after a failure nothing more is written.
    int write(std::string_view text, bool flush = false);

private:
    Output(std::ostream& out, bool terminal);

    std::mutex Mutex;
    std::ostream& Out;
    const bool Terminal;
    TerminalText Shown;
    int Error = 0;
};

#endif
