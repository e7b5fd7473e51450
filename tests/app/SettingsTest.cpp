// The table of settings and the values a configuration's section gives them.

#include "app/Settings.h"

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/Util/MapConfiguration.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace
{

using Name = Setting::Name;

/// The settings' variables unset while it lives, as they were after.
class UnsetVariables
{
public:
    // Gives the tests a known start: a variable left over from the caller's shell would win over
    // the defaults and file values they check.
    UnsetVariables()
    {
        for (const Setting& setting : Setting::table())
            if (const char* value = std::getenv(setting.variable().c_str()))
            {
                // Copied into a string before the unsetenv, because the pointer from getenv
                // belongs to the environment and may not outlive the change.
                Saved[setting.variable()] = value;
                ::unsetenv(setting.variable().c_str());
            }
    }
    // Puts back only what the constructor found. A variable that was unset before and that a test
    // sets itself is not removed here, so the test has to unset it.
    ~UnsetVariables()
    {
        for (const auto& [variable, value] : Saved)
            ::setenv(variable.c_str(), value.c_str(), 1);
    }
    // A copy would write the same variables back a second time, possibly over a later change.
    UnsetVariables(const UnsetVariables&) = delete;
    UnsetVariables& operator=(const UnsetVariables&) = delete;

private:
    // Value by variable name. A variable that was set but empty has an entry with an empty string;
    // one that was unset has none.
    std::map<std::string, std::string> Saved;
};

/// What readFrom throws for the section's keys and values; empty when it takes them.
std::string readingOf(Settings& settings, const std::map<std::string, std::string>& section)
{
    // Poco's configurations are reference counted, so the object is made with new, and the AutoPtr
    // takes over that first reference and releases it on return.
    Poco::AutoPtr<Poco::Util::MapConfiguration> file = new Poco::Util::MapConfiguration;
    for (const auto& [key, value] : section)
        file->setString(key, value);
    try
    {
        // FILE stands where the path would be in the messages, as in "Jobs in FILE: 257".
        settings.readFrom(*file, "FILE");
    }
    catch (const Poco::InvalidArgumentException& e)
    {
        // displayText puts the exception's name before the message, which is where "Invalid
        // argument: " in the expected texts comes from. An exception of another type is not caught
        // and fails the test.
        return e.displayText();
    }
    return "";
}

} // namespace

TEST(Settings, EveryDefaultIsInItsRangeAndEveryNameInTheTable)
{
    const UnsetVariables unset;
    // Time settings are held in microseconds: 300000000 is 300 seconds and 30000000 is 30.
    const struct
    {
        Name name;
        std::uint64_t value;
    } defaults[] = {
        {Name::Timeout, 300000000},   {Name::Jobs, 1},     {Name::MaxReply, 16777216},
        {Name::ServerWait, 30000000}, {Name::Progress, 1}, {Name::Status, 0},
    };
    // Ties the list to the table's size, so a setting added to the table fails here until it has a
    // row of its own.
    ASSERT_EQ(Setting::table().size(), std::size(defaults));
    // No section is read into it and the variables are unset, so value() has only the default left
    // to give.
    const Settings none;
    for (const auto& d : defaults)
    {
        const Setting& setting = Setting::of(d.name);
        SCOPED_TRACE(setting.variable());
        EXPECT_EQ(setting.name(), d.name);
        EXPECT_EQ(setting.defaultValue(), d.value);
        EXPECT_EQ(none.value(d.name), d.value);
        EXPECT_FALSE(setting.fromEnvironment().has_value());
    }
}

TEST(Settings, TheSectionsKeysGiveValuesAndAnythingElseIsRefused)
{
    const UnsetVariables unset;
    const std::string keys = "(Timeout, Jobs, MaxReply, ServerWait, Progress)";
    // Refused rows leave values empty and check the message alone. A known key is reported in the
    // table's spelling, progress as Progress, while an unknown one keeps the file's.
    const struct
    {
        std::string name;
        std::map<std::string, std::string> section;
        std::string error;
        std::map<Name, std::uint64_t> values;
    } cases[] = {
        {"no section", {{"common.Socket", "/run/x"}, {"other.Jobs", "x"}}, "", {{Name::Jobs, 1}}},
        {"every key",
         {{"lumclient.Timeout", "0.25"},
          {"lumclient.Jobs", "8"},
          {"lumclient.MaxReply", "4"},
          {"lumclient.ServerWait", "0"},
          {"lumclient.Progress", "0"}},
         "",
         {{Name::Timeout, 250000},
          {Name::Jobs, 8},
          {Name::MaxReply, 4},
          {Name::ServerWait, 0},
          {Name::Progress, 0},
          {Name::Status, 0}}},
        {"a key in any case", {{"lumclient.jOBS", "3"}}, "", {{Name::Jobs, 3}}},
        {"an empty value", {{"lumclient.Jobs", ""}}, "", {{Name::Jobs, 1}}},
        {"a value out of range",
         {{"lumclient.Jobs", "257"}},
         "Invalid argument: Jobs in FILE: 257 (a whole number from 1 to 256)",
         {}},
        {"the key in the file's case",
         {{"lumclient.progress", "2"}},
         "Invalid argument: Progress in FILE: 2 (a whole number from 0 to 1)",
         {}},
        {"a key only the environment has",
         {{"lumclient.Status", "1"}},
         "Invalid argument: Status in FILE: no such key in [lumclient] " + keys,
         {}},
        {"a key that is a variable's name",
         {{"lumclient.LUMCLIENT_JOBS", "4"}},
         "Invalid argument: LUMCLIENT_JOBS in FILE: no such key in [lumclient] " + keys,
         {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new object for each case, so that a value read in one cannot pass for a default in the
        // next.
        Settings settings;
        EXPECT_EQ(readingOf(settings, c.section), c.error);
        for (const auto& [name, value] : c.values)
            EXPECT_EQ(settings.value(name), value);
    }
}

TEST(Settings, AVariableSetAndNotEmptyWinsOverTheFile)
{
    const UnsetVariables unset;
    Settings settings;
    ASSERT_EQ(readingOf(settings, {{"lumclient.Jobs", "8"}}), "");
    // The file gives 8, which holds while the variable is unset or empty. "016" must be read as
    // decimal 16; taken as octal it would be 14.
    const struct
    {
        std::optional<std::string> variable;
        std::uint64_t value;
    } cases[] = {{std::nullopt, 8}, {"", 8}, {"3", 3}, {"016", 16}};
    // The same Settings object serves all rows although the variable changes after readFrom, so
    // value() has to look at the environment on each call.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.variable.value_or("unset"));
        if (c.variable)
            ::setenv("LUMCLIENT_JOBS", c.variable->c_str(), 1);
        else
            ::unsetenv("LUMCLIENT_JOBS");
        EXPECT_EQ(settings.value(Name::Jobs), c.value);
    }
    ::setenv("LUMCLIENT_JOBS", "0", 1);
    // 0 is below the range of 1 to 256. A bad variable throws and does not fall back to the file's
    // 8. EXPECT rather than ASSERT lets the test go on to unset the variable even when this check
    // fails.
    EXPECT_THROW(settings.value(Name::Jobs), Poco::InvalidArgumentException);
    ::unsetenv("LUMCLIENT_JOBS");
}
