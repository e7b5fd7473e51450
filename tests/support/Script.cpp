/*
 * Turns script text into an ordered list of rules and picks the action for each request. Text
 * flows from load through parse to parseLine, which splits a line, decodes it and has ScriptAction
 * build the action; add appends rules directly from code. take changes the use counts and does no
 * locking, so callers sharing a script between threads must serialise it.
 */
#include "support/Script.h"

#include "support/FileText.h"
#include "support/ScriptError.h"
#include "support/ScriptSyntax.h"

#include <limits>
#include <sstream>

namespace support
{

namespace
{

// Keeps empty fields, so "a\t\tb" gives three, and returns at least one field even for an empty
// line.
std::vector<std::string> splitFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

bool isBlank(const std::string& line)
{
    return line.find_first_not_of(" \t") == std::string::npos;
}

} // namespace

bool Script::Rule::matches(const std::string& request) const
{
    // compare clips to the request's length, so a request shorter than the pattern does not match,
    // and an empty pattern matches everything.
    if (prefix)
        return request.compare(0, pattern.size(), pattern) == 0;
    return request == pattern;
}

Script& Script::add(const std::string& pattern, unsigned uses, ScriptAction action)
{
    Rule rule;
    // The pattern is taken literally, without escape decoding: "scan*" becomes the prefix "scan",
    // and "*" an empty prefix.
    rule.prefix = !pattern.empty() && pattern.back() == '*';
    rule.pattern = rule.prefix ? pattern.substr(0, pattern.size() - 1) : pattern;
    rule.uses = uses;
    rule.action = std::move(action);
    Rules.push_back(std::move(rule));
    return *this;
}

Script::Rule Script::parseLine(const std::string& line)
{
    const std::vector<std::string> fields = splitFields(line);
    if (fields.size() < 3)
        throw ScriptError("expected PATTERN<TAB>USES<TAB>ACTION");
    const std::string& rawPattern = fields[0];
    if (rawPattern.empty())
        throw ScriptError("empty pattern");
    Rule rule;
    // Decided on the raw text, so an escaped "\x2a" at the end stays a literal '*'.
    rule.prefix = rawPattern.back() == '*';
    rule.pattern =
        decodeEscapes(rule.prefix ? rawPattern.substr(0, rawPattern.size() - 1) : rawPattern);
    rule.uses =
        static_cast<unsigned>(parseCount(fields[1], std::numeric_limits<unsigned>::max(), "uses"));
    std::vector<std::string> arguments;
    // The size check above makes begin() + 3 valid; without arguments it equals end().
    for (auto field = fields.begin() + 3; field != fields.end(); ++field)
        arguments.push_back(decodeEscapes(*field));
    rule.action = ScriptAction::parse(fields[2], arguments);
    return rule;
}

Script Script::parse(const std::string& text, const std::string& source)
{
    Script script;
    std::istringstream lines(text);
    std::string line;
    for (unsigned number = 1; std::getline(lines, line); ++number)
    {
        // getline leaves the '\r' of a CRLF line end, which would otherwise become part of the
        // last field.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // isBlank is also true for an empty line, so front() is never called on one. Skipped lines
        // still count in the number.
        if (isBlank(line) || line.front() == '#')
            continue;
        try
        {
            script.Rules.push_back(parseLine(line));
        }
        catch (const ScriptError& e)
        {
            throw ScriptError(source + ":" + std::to_string(number) + ": " + e.getMessage());
        }
    }
    return script;
}

Script Script::load(const std::string& path)
{
    const std::optional<std::string> text = readWholeFile(path);
    if (!text)
        throw ScriptError("cannot read script " + path);
    return parse(*text, path);
}

std::optional<ScriptAction> Script::take(const std::string& request)
{
    for (Rule& rule : Rules)
    {
        // A used-up rule is passed over, so a later rule for the same request can take its place.
        if (rule.hasUsesLeft() && rule.matches(request))
        {
            ++rule.used;
            return rule.action;
        }
    }
    return std::nullopt;
}

} // namespace support
