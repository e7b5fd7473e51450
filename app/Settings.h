#ifndef APP_SETTINGS_INCLUDED
#define APP_SETTINGS_INCLUDED

#include "app/Setting.h"

#include <Poco/Util/AbstractConfiguration.h>

#include <cstdint>
#include <map>
#include <string>

/// The settings' values: a variable set and not empty wins over the configuration file's key,
/// which wins over the default.
class Settings
{
public:
    /// The section of the configuration file that holds the settings.
    static const std::string SECTION;

    /// Takes the settings in the file's section. Every key is checked, also those the
    /// environment overrides: throws Poco::InvalidArgumentException naming the key and the
    /// file for a bad value or a key that is no setting.
    void readFrom(const Poco::Util::AbstractConfiguration& file, const std::string& path);
    /// Throws for a bad value of the variable, naming it.
    std::uint64_t value(Setting::Name name) const;

private:
    static const Setting& keyed(const std::string& key, const std::string& path);

    std::map<Setting::Name, std::uint64_t> FromFile;
};

#endif
