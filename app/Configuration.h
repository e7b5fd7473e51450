#ifndef APP_CONFIGURATION_INCLUDED
#define APP_CONFIGURATION_INCLUDED

#include "app/Settings.h"

#include <Poco/AutoPtr.h>
#include <Poco/Logger.h>
#include <Poco/Util/IniFileConfiguration.h>

#include <string>

/// What the configuration file says: the server's address, the key Socket of [common], and
/// the settings of [lumclient].
class Configuration
{
public:
    /// The file read when LUMCLIENT_CONFIG names none.
    static const std::string BUILT_IN;

    /// Reads the file that LUMCLIENT_CONFIG names, which must be a readable file that names
    /// the server, else the built-in file, else takes the default address. Throws for a named
    /// file that fails so, and for a bad setting in either.
    explicit Configuration(Poco::Logger& log);

    const std::string& socketPath() const;
    /// The file that names the server (or would: the built-in one when none was read).
    const std::string& file() const;
    const Settings& settings() const;

private:
    /// The configuration of a file; throws when the file cannot be read.
    static Poco::AutoPtr<Poco::Util::IniFileConfiguration> read(const std::string& path);

    std::string SocketPath;
    std::string File;
    Settings Values;
};

#endif
