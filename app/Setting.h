#ifndef APP_SETTING_INCLUDED
#define APP_SETTING_INCLUDED

#include "app/NumberSetting.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// One of the program's settings: its variable, its key in the configuration's section
/// [lumclient], what it takes, its default and its line of help. The table of them all is
/// what the reading, the help and the documentation's check go by.
class Setting
{
public:
    enum class Name
    {
        Timeout,
        Jobs,
        MaxReply,
        ServerWait,
        Progress,
        Status
    };

    /// Every setting, in the order the help lists them.
    static const std::vector<Setting>& table();
    static const Setting& of(Name name);

    Name name() const;
    const std::string& variable() const;
    /// The key in [lumclient]; empty for a setting only the environment gives.
    const std::string& key() const;
    /// What the setting takes: "a whole number from 1 to 256".
    std::string range() const;
    /// The default as the user writes it: "300".
    const std::string& defaultText() const;
    std::uint64_t defaultValue() const;
    /// What the setting is, as the help says it: "files in flight at once".
    const std::string& help() const;

    /// The variable's value; none when it is unset or empty. Throws
    /// Poco::InvalidArgumentException naming the variable.
    std::optional<std::uint64_t> fromEnvironment() const;
    /// The value a configuration file gives; throws naming the key and the file.
    std::uint64_t fromFile(const std::string& text, const std::string& path) const;

private:
    Setting(Name name, std::string variable, std::string key, NumberSetting rule,
            std::string defaultText, std::string help);

    Name Id;
    std::string Variable;
    std::string Key;
    NumberSetting Rule;
    std::string Default;
    std::string Help;
};

#endif
