#include "app/LumClient.h"

#include "app/Command.h"
#include "app/MyScanClient.h"
#include "qztools/Exception"

#include <Poco/AutoPtr.h>
#include <Poco/ConsoleChannel.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Glob.h>
#include <Poco/Path.h>
#include <Poco/Util/IniFileConfiguration.h>
#include <Poco/Util/Option.h>
#include <Poco/Util/OptionException.h>
#include <Poco/Util/OptionProcessor.h>

#include <cstdlib>
#include <iostream>
#include <set>

#ifndef LUMCLIENT_CONFIG_FILE
#define LUMCLIENT_CONFIG_FILE "/etc/orvex/qzav.ini"
#endif

namespace
{

const std::string DEFAULT_SOCKET = "/tmp/lumsock";

/// The configuration file: LUMCLIENT_CONFIG when set, else the built-in path.
std::string configurationPath()
{
    const char* path = std::getenv("LUMCLIENT_CONFIG");
    return path != nullptr && *path != '\0' ? path : LUMCLIENT_CONFIG_FILE;
}

/// LUMCLIENT_TIMEOUT, in seconds, bounds the server's silence within one exchange.
bool timeoutFromEnvironment(Poco::Timespan& timeout)
{
    const char* text = std::getenv("LUMCLIENT_TIMEOUT");
    if (text == nullptr || *text == '\0')
        return false;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (*end != '\0' || !(seconds > 0) || seconds > 1e9)
        throw Poco::InvalidArgumentException("LUMCLIENT_TIMEOUT", text);
    timeout = Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(seconds * 1e6));
    return true;
}

Poco::Logger& mainLogger()
{
    if (Poco::Logger::has("MainLogger"))
        return Poco::Logger::get("MainLogger");
    return Poco::Logger::create("MainLogger", new Poco::ConsoleChannel, Poco::Message::PRIO_DEBUG);
}

} // namespace

LumClient::LumClient() : Log(&mainLogger()), Summary(false), Quiet(false), XMLWriter(false)
{
}

LumClient::~LumClient() = default;

Poco::Util::OptionSet LumClient::makeOptions()
{
    Poco::Util::OptionSet options;
    options.addOption(Poco::Util::Option("Summary", "s", "Give Summary of found Viruses"));
    options.addOption(Poco::Util::Option(
        "Quiet", "q", "Be quiet und do no print output from lumserver except Summary"));
    options.addOption(
        Poco::Util::Option("XMLWriter", "x", "Print an XML output with Summary of found Viruses"));
    return options;
}

void LumClient::loadConfiguration()
{
    try
    {
        const std::string path = configurationPath();
        // The INI loader never returns when handed a directory: load regular files only.
        if (!Poco::File(path).isFile())
            throw Poco::OpenFileException(path);
        Poco::AutoPtr<Poco::Util::IniFileConfiguration> config =
            new Poco::Util::IniFileConfiguration;
        config->load(path);
        SocketPath = config->getString("common.Socket", DEFAULT_SOCKET);
    }
    catch (const Poco::Exception&)
    {
        Log->debug("cannot load config, trying default path :" + DEFAULT_SOCKET);
        SocketPath = DEFAULT_SOCKET;
    }
}

int LumClient::run(int argc, char** argv)
{
    Summary = Quiet = XMLWriter = false;
    loadConfiguration();
    const Poco::Util::OptionSet options = makeOptions();
    try
    {
        Poco::Util::OptionProcessor processor(options);
        std::string command;
        for (int i = 1; i < argc; ++i)
        {
            std::string name;
            std::string value;
            if (!processor.process(argv[i], name, value))
                command = argv[i];
            else if (name == "Summary")
                Summary = true;
            else if (name == "Quiet")
                Quiet = true;
            else if (name == "XMLWriter")
                XMLWriter = true;
        }
        if (command.empty())
            throw Poco::Util::UnknownOptionException();
        dispatch(command);
    }
    catch (const Poco::Util::UnknownOptionException&)
    {
        usage(argc > 0 ? argv[0] : nullptr, options);
    }
    catch (const Poco::Exception& e)
    {
        Log->error("Error: " + e.displayText());
        Log->error("aborting.");
    }
    catch (const ORVEX::Exception& e)
    {
        Log->error("Error: " + e.displayText());
        Log->error("aborting.");
    }
    catch (...)
    {
        Log->error("Error: unknown Exception");
        Log->error("aborting.");
    }
    return 0;
}

void LumClient::dispatch(const std::string& command)
{
    const Command parsed = Command::parse(command);
    if (parsed.kind() == Command::Kind::Scan)
        scan(parsed.triggerName(), parsed.pattern());
    else
        rawCommand(parsed.text());
}

void LumClient::configure(ScanClient& client) const
{
    Poco::Timespan timeout;
    if (timeoutFromEnvironment(timeout))
        client.setResponseTimeout(timeout);
}

void LumClient::rawCommand(const std::string& command)
{
    MyScanClient client(SocketPath, *Log, std::string());
    configure(client);
    client.sendRequest(command);
    // The log stream would drop an empty message: log it through the logger itself.
    Log->information(std::string());
}

void LumClient::scan(std::string triggerName, std::string pattern)
{
    Poco::Path path(pattern);
    path.makeAbsolute();
    const std::string absolute = path.toString();
    std::set<std::string> matches;
    Poco::Glob::glob(absolute, matches, 0);
    // Glob finds nothing for the root directory itself.
    if (absolute == "/")
        matches.insert(absolute);

    MyScanClient client(SocketPath, *Log, std::string());
    configure(client);
    client.setQuiet(Quiet);
    client.setTriggerName(triggerName);
    for (const std::string& match : matches)
        client.scanPath(match);
    if (Summary)
        std::cout << client.getReport() << '\n';
    if (XMLWriter)
        std::cout << client.getXML() << '\n';
    std::cout.flush();
}

void LumClient::usage(const char* programName, const Poco::Util::OptionSet& options)
{
    std::cout << (programName != nullptr ? programName : "lumclient")
              << ": invalid options or syntax\n\n"
              << std::flush;
    Log->information("Syntax: lumclient [options] <command>");
    Log->information(std::string());
    Log->information("Options:");
    for (const Poco::Util::Option& option : options)
    {
        Log->information(" -" + option.shortName() + ":\t" + option.fullName());
        Log->information("\t" + option.description());
        Log->information(std::string());
    }
}
