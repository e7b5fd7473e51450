/*
 * Keeps one table row per setting and turns a setting's text into a number by the rule in its row.
 * The default, the environment and the configuration file all pass through that same rule,
 * differing only in the label it is given. No source is ranked here: an empty optional from the
 * environment leaves the choice to the caller.
 */
#include "app/Setting.h"

#include <Poco/Exception.h>

#include <cstdlib>

namespace
{

// A billion seconds: beyond any wait anyone means, yet no value stands for "for ever".
constexpr std::uint64_t MOST_MICROSECONDS = 1000000000ULL * 1000000ULL;

} // namespace

// The rows are built on the first call and never change, so references into them, such as those
// of() returns, stay valid while the program runs.
const std::vector<Setting>& Setting::table()
{
    // The least timeout is a real bound: a value that rounded to zero would mean none.
    static const std::vector<Setting> settings = {
        {Name::Timeout, "LUMCLIENT_TIMEOUT", "Timeout",
         NumberSetting::seconds(1000, MOST_MICROSECONDS), "300",
         "how long the server may stay silent"},
        {Name::Jobs, "LUMCLIENT_JOBS", "Jobs", NumberSetting::whole(1, 256), "1",
         "files in flight at once"},
        {Name::MaxReply, "LUMCLIENT_MAX_REPLY", "MaxReply", NumberSetting::whole(1, 1ULL << 40),
         "16777216", "the most bytes of one reply"},
        {Name::ServerWait, "LUMCLIENT_SERVER_WAIT", "ServerWait",
         NumberSetting::seconds(0, MOST_MICROSECONDS), "30",
         "how long to wait for a server that is away"},
        {Name::Progress, "LUMCLIENT_PROGRESS", "Progress", NumberSetting::whole(0, 1), "1",
         "0: no progress line on a terminal"},
        // Not in the file: a host-wide status would change what every caller relies on.
        {Name::Status, "LUMCLIENT_STATUS", "", NumberSetting::whole(0, 1), "0",
         "1: the exit status tells the outcome"},
    };
    return settings;
}

// A new enumerator needs a row in the table, or looking it up throws.
const Setting& Setting::of(Name name)
{
    for (const Setting& setting : table())
        if (setting.Id == name)
            return setting;
    throw Poco::NotFoundException("no such setting");
}

Setting::Setting(Name name, std::string variable, std::string key, NumberSetting rule,
                 std::string defaultText, std::string help)
    : Id(name), Variable(std::move(variable)), Key(std::move(key)), Rule(std::move(rule)),
      Default(std::move(defaultText)), Help(std::move(help))
{
}

Setting::Name Setting::name() const
{
    return Id;
}

const std::string& Setting::variable() const
{
    return Variable;
}

const std::string& Setting::key() const
{
    return Key;
}

std::string Setting::range() const
{
    return Rule.range();
}

const std::string& Setting::defaultText() const
{
    return Default;
}

std::uint64_t Setting::defaultValue() const
{
    // The default must satisfy its own rule, since a bad one shows up only when it is parsed here.
    return Rule.parse(Variable, Default);
}

const std::string& Setting::help() const
{
    return Help;
}

std::optional<std::uint64_t> Setting::fromEnvironment() const
{
    const char* text = std::getenv(Variable.c_str());
    if (text == nullptr || *text == '\0')
        return std::nullopt;
    return Rule.parse(Variable, text);
}

std::uint64_t Setting::fromFile(const std::string& text, const std::string& path) const
{
    // An empty text is not filtered here as it is for the variable; readFrom skips it before
    // calling. For Jobs the label starts "Jobs in ", followed by the path.
    return Rule.parse(Key + " in " + path, text);
}
