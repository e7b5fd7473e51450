#ifndef SUPPORT_SCRIPT_INCLUDED
#define SUPPORT_SCRIPT_INCLUDED

#include "support/ScriptAction.h"

#include <optional>
#include <string>
#include <vector>

namespace support
{

/// An ordered list of rules: the first rule that matches a request and has uses left applies.
///
/// Text form, one rule per line, fields separated by TAB:
///     PATTERN<TAB>USES<TAB>ACTION[<TAB>ARG...]
/// USES 0 means unlimited. Empty lines and lines starting with '#' are ignored. PATTERN and
/// ARGs decode \t \n \r \\ \xHH. A PATTERN ending in an unescaped '*' matches every request
/// that begins with the rest ("*" matches all); otherwise it must equal the whole request.
class Script
{
public:
    struct Rule
    {
        std::string pattern; ///< without the '*' of a prefix pattern
        bool prefix = false;
        unsigned uses = 0; ///< 0: unlimited
        ScriptAction action = ScriptAction::scan();
        unsigned used = 0;

        bool matches(const std::string& request) const;
        bool hasUsesLeft() const { return uses == 0 || used < uses; }
    };

    /// Appends a rule; a pattern ending in '*' is a prefix pattern.
    Script& add(const std::string& pattern, unsigned uses, ScriptAction action);

    /// Throws ScriptError naming source and line for the first malformed line.
    static Script parse(const std::string& text, const std::string& source = "script");
    /// Throws ScriptError when the file cannot be read or is malformed.
    static Script load(const std::string& path);

    /// The action of the first matching rule with uses left, which uses it up by one.
    std::optional<ScriptAction> take(const std::string& request);

    const std::vector<Rule>& rules() const { return Rules; }
    bool empty() const { return Rules.empty(); }

private:
    static Rule parseLine(const std::string& line);

    std::vector<Rule> Rules;
};

} // namespace support

#endif
