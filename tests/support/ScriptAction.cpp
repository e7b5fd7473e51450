/*
 * Builds the value that says how one connection is answered. Each factory sets the kind and the
 * fields that kind needs, leaving the rest at their defaults; parse checks the argument count for
 * a script word and then calls the matching factory. Errors are thrown as ScriptError without a
 * position, which Script::parse adds.
 */
#include "support/ScriptAction.h"

#include "support/ScriptError.h"
#include "support/ScriptSyntax.h"

#include <limits>

namespace support
{

namespace
{

// The count must match exactly, so surplus arguments are refused rather than ignored.
void requireArguments(const std::string& name, const std::vector<std::string>& arguments,
                      std::size_t count)
{
    if (arguments.size() != count)
        throw ScriptError("action '" + name + "' takes " + std::to_string(count) +
                          " argument(s), got " + std::to_string(arguments.size()));
}

ScriptAction parseChunks(const std::vector<std::string>& arguments)
{
    // The first argument is the interval and the rest are chunks, so two is the least that sends
    // anything.
    if (arguments.size() < 2)
        throw ScriptError("action 'chunks' needs an interval and at least one chunk");
    // The limit in milliseconds is one hour.
    const auto interval = parseCount(arguments.front(), 3600000, "chunk interval");
    return ScriptAction::chunks(std::chrono::milliseconds(interval),
                                std::vector<std::string>(arguments.begin() + 1, arguments.end()));
}

} // namespace

ScriptAction::ScriptAction(Kind kind) : ActionKind(kind)
{
}

ScriptAction ScriptAction::reply(std::string text)
{
    ScriptAction action(Kind::Reply);
    action.Text = std::move(text);
    return action;
}

ScriptAction ScriptAction::chunks(std::chrono::milliseconds interval,
                                  std::vector<std::string> parts)
{
    ScriptAction action(Kind::Chunks);
    action.Interval = interval;
    action.Parts = std::move(parts);
    return action;
}

ScriptAction ScriptAction::close()
{
    return ScriptAction(Kind::Close);
}

ScriptAction ScriptAction::drop()
{
    return ScriptAction(Kind::Drop);
}

ScriptAction ScriptAction::reset(std::string text)
{
    ScriptAction action(Kind::Reset);
    action.Text = std::move(text);
    return action;
}

ScriptAction ScriptAction::silent()
{
    return ScriptAction(Kind::Silent);
}

ScriptAction ScriptAction::big(std::size_t size)
{
    ScriptAction action(Kind::Big);
    action.Size = size;
    return action;
}

ScriptAction ScriptAction::scan()
{
    return ScriptAction(Kind::Scan);
}

ScriptAction ScriptAction::parse(const std::string& name, const std::vector<std::string>& arguments)
{
    if (name == "chunks")
        return parseChunks(arguments);
    // An empty text is allowed as long as its field is there: a line ending in "reply" and a tab
    // passes one empty argument.
    if (name == "reply" || name == "reset")
    {
        requireArguments(name, arguments, 1);
        return name == "reply" ? reply(arguments.front()) : reset(arguments.front());
    }
    if (name == "big")
    {
        requireArguments(name, arguments, 1);
        return big(parseCount(arguments.front(), std::numeric_limits<std::size_t>::max(), "size"));
    }
    // Inside the class these names find the static members first, so &close is not the system
    // call. Being static, they fit a plain function pointer.
    const std::pair<const char*, ScriptAction (*)()> plain[] = {
        {"close", &close}, {"drop", &drop}, {"silent", &silent}, {"scan", &scan}};
    for (const auto& [word, make] : plain)
    {
        if (name == word)
        {
            requireArguments(name, arguments, 0);
            return make();
        }
    }
    throw ScriptError("unknown action '" + name + "'");
}

} // namespace support
