// lumserver-standin: the stand-in scan server as a program, for tests, demos and by hand.

#include "support/Script.h"
#include "support/ScriptError.h"
#include "support/StandInServer.h"

#include <chrono>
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
    std::string stats;
    bool fast = false;
    std::size_t workers = 4;
    std::size_t delay = 0;
    std::string address;
};

const char* const usage =
    "usage: lumserver-standin [--script FILE] [--record FILE] [--ready FILE] [--stats FILE]\n"
    "                         [--fast] [--workers N] [--delay MS] ADDRESS\n"
    "  ADDRESS      a Unix socket path, HOST:PORT or [IPV6]:PORT (port 0: a free port)\n"
    "  --script     rules to answer requests by (PATTERN<TAB>USES<TAB>ACTION[<TAB>ARG...])\n"
    "  --record     append every request as: LENGTH SPACE BYTES NEWLINE\n"
    "  --ready      once listening, write the address and a newline to FILE\n"
    "  --stats      on stopping, write the peak of connections open at once and the number\n"
    "               of requests to FILE\n"
    "  --fast       answer OK to every scan request without reading the file\n"
    "  --workers    threads serving connections, 1 to 64 (default 4)\n"
    "  --delay      wait MS milliseconds (0 to 60000) before answering a scan request\n"
    "Serves until SIGTERM or SIGINT.\n";

struct Bounds
{
    std::size_t low;
    std::size_t high;
};

const Bounds workerBounds{1, 64};
const Bounds delayBounds{0, 60000};

std::optional<std::size_t> parseNumber(const std::string& text, Bounds bounds)
{
    // Few digits, so that stoul can neither overflow nor throw.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const std::size_t number = std::stoul(text);
    if (number < bounds.low || number > bounds.high)
        return std::nullopt;
    return number;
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
                             : word == "--stats"  ? &arguments.stats
                                                  : nullptr;
        std::size_t* number = word == "--workers" ? &arguments.workers
                              : word == "--delay" ? &arguments.delay
                                                  : nullptr;
        if (value != nullptr)
        {
            if (++i == words.size() || words[i].empty())
                return std::nullopt;
            *value = words[i];
        }
        else if (word == "--fast")
            arguments.fast = true;
        else if (number != nullptr)
        {
            if (++i == words.size())
                return std::nullopt;
            const std::optional<std::size_t> parsed =
                parseNumber(words[i], number == &arguments.workers ? workerBounds : delayBounds);
            if (!parsed)
                return std::nullopt;
            *number = *parsed;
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

// Temp file then rename: a waiting test never reads a half-written file.
bool writeWholeFile(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!(file << text) || !file.flush())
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
    options.delay = std::chrono::milliseconds(arguments.delay);
    options.keepRequests = false;
    // Written only under the server's request lock (onRequest) or after it has stopped.
    std::size_t requests = 0;
    options.onRequest = [&recordFile, &requests](const std::string& request)
    {
        ++requests;
        if (recordFile.is_open())
            recordFile << request.size() << ' ' << request << '\n' << std::flush;
    };

    support::StandInServer server(arguments.address, script, options);
    if (!arguments.ready.empty() && !writeWholeFile(arguments.ready, server.address() + "\n"))
    {
        std::cerr << "lumserver-standin: cannot write " << arguments.ready << '\n';
        return 1;
    }
    std::cout << "lumserver-standin listening on " << server.address() << std::endl;
    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    const std::string stats = "peak-connections " + std::to_string(server.peakConnections()) +
                              "\nrequests " + std::to_string(requests) + "\n";
    if (!arguments.stats.empty() && !writeWholeFile(arguments.stats, stats))
    {
        std::cerr << "lumserver-standin: cannot write " << arguments.stats << '\n';
        return 1;
    }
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
