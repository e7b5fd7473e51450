#ifndef APP_COMMAND_INCLUDED
#define APP_COMMAND_INCLUDED

#include <string>

/// The command of a command line: a scan of a path pattern, with or without a trigger name,
/// or anything else, which is sent to the server as it is.
class Command
{
public:
    enum class Kind
    {
        Scan, ///< "scan:PATTERN" or "TRIGGER#scan[#...]:PATTERN"
        Raw   ///< every other text
    };

    /// The head is the text before the first ':'. A head "scan", or a head whose second
    /// '#'-field is "scan", makes a scan of the text after that ':'.
    static Command parse(const std::string& text);

    Kind kind() const { return CommandKind; }
    /// The whole command as given.
    const std::string& text() const { return Text; }
    /// The field before the first '#' of the head; empty for a plain "scan:".
    const std::string& triggerName() const { return TriggerName; }
    /// The text after the first ':'; empty when there is none.
    const std::string& pattern() const { return Pattern; }

private:
    Command(Kind kind, std::string text, std::string triggerName, std::string pattern);

    Kind CommandKind;
    std::string Text;
    std::string TriggerName;
    std::string Pattern;
};

#endif
