/*
 * Settles each setting's value from three sources. Keys of the file are checked and converted
 * once, in readFrom, and kept in FromFile, while the environment and the default are parsed anew
 * at every value() call.
 */
#include "app/Settings.h"

#include <Poco/Exception.h>
#include <Poco/String.h>

const std::string Settings::SECTION = "lumclient";

void Settings::readFrom(const Poco::Util::AbstractConfiguration& file, const std::string& path)
{
    Poco::Util::AbstractConfiguration::Keys keys;
    file.keys(SECTION, keys);
    for (const std::string& key : keys)
    {
        const Setting& setting = keyed(key, path);
        // Read raw, so that Poco does not expand a ${...} in the value before the rule sees it.
        const std::string text = file.getRawString(SECTION + "." + key);
        // Empty is as good as absent, as for a variable.
        if (!text.empty())
            FromFile[setting.name()] = setting.fromFile(text, path);
    }
}

const Setting& Settings::keyed(const std::string& key, const std::string& path)
{
    std::string known;
    for (const Setting& setting : Setting::table())
    {
        // Status has no key, so the file can neither set it nor see it listed among the known
        // ones.
        if (setting.key().empty())
            continue;
        if (Poco::icompare(setting.key(), key) == 0)
            return setting;
        known += (known.empty() ? "" : ", ") + setting.key();
    }
    // A typo would otherwise leave the setting at its default unnoticed.
    throw Poco::InvalidArgumentException(key + " in " + path,
                                         "no such key in [" + SECTION + "] (" + known + ")");
}

std::uint64_t Settings::value(Setting::Name name) const
{
    const Setting& setting = Setting::of(name);
    // This tests presence, not the number: LUMCLIENT_PROGRESS=0 yields 0 and still beats the file.
    if (const std::optional<std::uint64_t> set = setting.fromEnvironment())
        return *set;
    const auto given = FromFile.find(name);
    return given != FromFile.end() ? given->second : setting.defaultValue();
}
