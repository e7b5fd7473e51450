#ifndef APP_TERMINALTEXT_INCLUDED
#define APP_TERMINALTEXT_INCLUDED

#include <string>

/// Text made safe to show on a terminal, which must not take any of it as a control
/// sequence: control characters (C0, DEL, C1) and bytes outside valid UTF-8 are shown
/// escaped (\n, \x1b, \xc2\x9b); everything else stays as it is.
class TerminalText
{
public:
    enum class Breaks
    {
        Escaped, ///< TAB and LF escaped too, for text that must stay on one line
        Kept     ///< TAB and LF written as they are, for lines of text
    };

    explicit TerminalText(Breaks breaks);

    static std::string escaped(const std::string& bytes, Breaks breaks);
    /// A name for a line of standard error: on a terminal TAB and LF escaped too, so that it
    /// cannot forge a line (the log escapes the rest); elsewhere as it is.
    static std::string forStandardError(const std::string& name);

    /// The next piece of a text written in pieces: a UTF-8 sequence cut at the end of the
    /// piece is held back until the next one completes it.
    std::string piece(const std::string& bytes);
    /// What is held back, as it stands.
    std::string rest();

private:
    Breaks LineBreaks;
    std::string Held;
};

#endif
