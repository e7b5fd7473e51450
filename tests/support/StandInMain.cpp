// lumserver-standin: the stand-in scan server as a program, for tests, demos and by hand.

#include "support/Script.h"
#include "support/ScriptError.h"
#include "support/StandInServer.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <pthread.h>
#include <string>
#include <vector>

namespace
{

struct Arguments
{
    std::string script;
    std::string record;
    std::string ready;
    bool fast = false;
    std::size_t workers = 4;
    std::string address;
};

const char* const usage =
    "usage: lumserver-standin [--script FILE] [--record FILE] [--ready FILE] [--fast]\n"
    "                         [--workers N] ADDRESS\n"
    "  ADDRESS      a Unix socket path, or HOST:PORT (port 0: a free port)\n"
    "  --script     rules to answer requests by (PATTERN<TAB>USES<TAB>ACTION[<TAB>ARG...])\n"
    "  --record     append every request as: LENGTH SPACE BYTES NEWLINE\n"
    "  --ready      once listening, write the address and a newline to FILE\n"
    "  --fast       answer OK to every scan request without reading the file\n"
    "  --workers    threads accepting connections, 1 to 64 (default 4)\n"
    "Serves until SIGTERM or SIGINT.\n";

std::optional<std::size_t> parseWorkers(const std::string& text)
{
    if (text.empty() || text.size() > 2 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const std::size_t workers = std::stoul(text);
    if (workers < 1 || workers > 64)
        return std::nullopt;
    return workers;
}

std::optional<Arguments> parseArguments(const std::vector<std::string>& words)
{
    Arguments arguments;
    bool haveAddress = false;
    for (std::size_t i = 0; i < words.size(); ++i)
    {
        const std::string& word = words[i];
        std::string* value = word == "--script"   ? &arguments.script
                             : word == "--record" ? &arguments.record
                             : word == "--ready"  ? &arguments.ready
                                                  : nullptr;
        if (value != nullptr)
        {
            if (++i == words.size() || words[i].empty())
                return std::nullopt;
            *value = words[i];
        }
        else if (word == "--fast")
            arguments.fast = true;
        else if (word == "--workers")
        {
            if (++i == words.size())
                return std::nullopt;
            const std::optional<std::size_t> workers = parseWorkers(words[i]);
            if (!workers)
                return std::nullopt;
            arguments.workers = *workers;
        }
        else if (word.empty() || word[0] == '-' || haveAddress)
            return std::nullopt;
        else
        {
            arguments.address = word;
            haveAddress = true;
        }
    }
    if (!haveAddress)
        return std::nullopt;
    return arguments;
}

// Temp file then rename: a waiting test never reads a half-written address.
bool writeReadyFile(const std::string& path, const std::string& address)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!(file << address << '\n') || !file.flush())
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

int serve(const Arguments& arguments, const sigset_t& stopSignals)
{
    const support::Script script =
        arguments.script.empty() ? support::Script() : support::Script::load(arguments.script);
    std::ofstream recordFile;
    if (!arguments.record.empty())
    {
        recordFile.open(arguments.record, std::ios::binary | std::ios::app);
        if (!recordFile)
        {
            std::cerr << "lumserver-standin: cannot open " << arguments.record << '\n';
            return 1;
        }
    }
    support::ServerOptions options;
    options.fast = arguments.fast;
    options.workers = arguments.workers;
    options.keepRequests = false;
    if (recordFile.is_open())
        options.onRequest = [&recordFile](const std::string& request) {
            recordFile << request.size() << ' ' << request << '\n' << std::flush;
        };

    support::StandInServer server(arguments.address, script, options);
    if (!arguments.ready.empty() && !writeReadyFile(arguments.ready, server.address()))
    {
        std::cerr << "lumserver-standin: cannot write " << arguments.ready << '\n';
        return 1;
    }
    std::cout << "lumserver-standin listening on " << server.address() << std::endl;
    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    const std::optional<Arguments> arguments =
        parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!arguments)
    {
        std::cerr << usage;
        return 2;
    }
    // Blocked before any thread starts, so every thread inherits the mask and sigwait gets them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    try
    {
        return serve(*arguments, stopSignals);
    }
    catch (const support::ScriptError& e)
    {
        std::cerr << "lumserver-standin: " << e.getMessage() << '\n';
    }
    catch (const ORVEX::Exception& e)
    {
        std::cerr << "lumserver-standin: " << e.displayText() << " (" << arguments->address
                  << ")\n";
    }
    return 1;
}
