#include "app/Configuration.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>

#include <cstdlib>
#include <sstream>

#ifndef LUMCLIENT_CONFIG_FILE
#define LUMCLIENT_CONFIG_FILE "/etc/orvex/qzav.ini"
#endif

namespace
{

const std::string DEFAULT_SOCKET = "/tmp/lumsock";
const std::string SOCKET_KEY = "common.Socket";

/// The configuration file the user named in LUMCLIENT_CONFIG; empty when none.
std::string namedConfiguration()
{
    const char* path = std::getenv("LUMCLIENT_CONFIG");
    return path != nullptr ? path : "";
}

} // namespace

const std::string Configuration::BUILT_IN = LUMCLIENT_CONFIG_FILE;

Configuration::Configuration(Poco::Logger& log)
{
    // A file the user named is read and names the server, or the command fails: falling back
    // to the default, a place any local user may listen at, would send the files' names to a
    // stranger.
    const std::string named = namedConfiguration();
    File = named.empty() ? BUILT_IN : named;
    if (!named.empty())
    {
        const Poco::AutoPtr<Poco::Util::IniFileConfiguration> config = read(named);
        if (!config->has(SOCKET_KEY))
            throw Poco::NotFoundException(named, "no key " + SOCKET_KEY);
        SocketPath = config->getString(SOCKET_KEY);
        Values.readFrom(*config, named);
        return;
    }
    Poco::AutoPtr<Poco::Util::IniFileConfiguration> config;
    try
    {
        config = read(BUILT_IN);
    }
    catch (const Poco::Exception&)
    {
        log.debug("cannot load config, trying default path :" + DEFAULT_SOCKET);
        SocketPath = DEFAULT_SOCKET;
        return;
    }
    SocketPath = config->getString(SOCKET_KEY, DEFAULT_SOCKET);
    // A file that is there is meant: a bad setting in it is an error, not a default.
    Values.readFrom(*config, BUILT_IN);
}

const std::string& Configuration::socketPath() const
{
    return SocketPath;
}

const std::string& Configuration::file() const
{
    return File;
}

const Settings& Configuration::settings() const
{
    return Values;
}

Poco::AutoPtr<Poco::Util::IniFileConfiguration> Configuration::read(const std::string& path)
{
    // The INI loader never returns when handed a directory: load regular files only.
    if (!Poco::File(path).isFile())
        throw Poco::OpenFileException(path, "not a regular file");
    // Throws what the system said: access denied, not found.
    Poco::FileInputStream file(path);
    std::stringstream text;
    text << file.rdbuf();
    // Some editors begin a file with a byte-order mark, which would hide its first section.
    std::string content = text.str();
    const std::string bom = "\xEF\xBB\xBF";
    if (content.compare(0, bom.size(), bom) == 0)
        content.erase(0, bom.size());
    std::istringstream in(content);
    Poco::AutoPtr<Poco::Util::IniFileConfiguration> config = new Poco::Util::IniFileConfiguration;
    config->load(in);
    return config;
}
