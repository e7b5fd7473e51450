// lumserver-standin: the stand-in scan server as a program, for tests, demos and by hand.

#include "support/Script.h"
#include "support/ScriptError.h"
#include "support/StandInServer.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <locale>
#include <optional>
#include <pthread.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// What the command line asks for. The defaults stand for options that are not given, and an empty
// file name means that file is not wanted, which is unambiguous because parseArguments refuses
// empty values.
struct Arguments
{
    std::string script;
    std::string record;
    std::string ready;
    std::string stats;
    bool fast = false;
    bool quick = false;
    std::size_t workers = 4;
    std::size_t delay = 0;
    std::optional<double> faultPercent;
    std::size_t faultSeed = 1;
    std::set<std::string> faultPaths;
    std::string faultLog;
    std::string address;

    // Tests whether --faults was given, not whether its value is above zero: "--faults 0" alone
    // makes this true, adds the faults line to the stats file and rules out --quick.
    bool faultMode() const { return faultPercent || !faultPaths.empty(); }
    /// Quick workers only answer at once.
    bool quickFits() const
    {
        // Trivially true without --quick. A bad mix is refused here, so it ends in the usage text
        // before the server's constructor can throw over it. The test is slightly stricter than
        // the constructor's, which lets a fault share of 0 pass.
        return !quick || (fast && script.empty() && delay == 0 && !faultMode());
    }
};

const char* const usage =
    "usage: lumserver-standin [--script FILE] [--record FILE] [--ready FILE] [--stats FILE]\n"
    "                         [--fast [--quick]] [--workers N] [--delay MS] [--faults PERCENT]\n"
    "                         [--fault-seed N] [--fault-path PATH]... [--fault-log FILE]\n"
    "                         ADDRESS\n"
    "  ADDRESS       a Unix socket path, HOST:PORT or [IPV6]:PORT (port 0: a free port)\n"
    "  --script      rules to answer requests by (PATTERN<TAB>USES<TAB>ACTION[<TAB>ARG...])\n"
    "  --record      append every request as: LENGTH SPACE BYTES NEWLINE\n"
    "  --ready       once listening, write the address and a newline to FILE\n"
    "  --stats       on stopping, write the peak of connections open at once, the number\n"
    "                of requests and, with faults, the number of faults to FILE\n"
    "  --fast        answer OK to every scan request without reading the file\n"
    "  --quick       with --fast alone: each worker serves many connections at once on an\n"
    "                epoll loop (peak connections may pass the workers)\n"
    "  --workers     threads serving connections, 1 to 64 (default 4)\n"
    "  --delay       wait MS milliseconds (0 to 60000) before answering a scan request\n"
    "  --faults      fail PERCENT (0 to 100, decimals allowed) of the scan: requests no\n"
    "                script rule answers: reset, close or reply ERROR: fault\n"
    "  --fault-seed  seed of the draws of --faults, 0 to 4294967295 (default 1)\n"
    "  --fault-path  fail every scan: request for PATH (repeatable), script rule or not\n"
    "  --fault-log   append every fault as: KIND SPACE LENGTH SPACE BYTES NEWLINE\n"
    "Serves until SIGTERM or SIGINT.\n";

// Both ends are inclusive.
struct Bounds
{
    std::size_t low;
    std::size_t high;
};

// Ties an option word to the member of Arguments that takes its value, so that another file option
// needs a table row and no branch of its own in parseArguments.
struct TextOption
{
    const char* name;
    std::string Arguments::*field;
};

struct NumberOption
{
    const char* name;
    std::size_t Arguments::*field;
    Bounds bounds;
};

const TextOption textOptions[] = {{"--script", &Arguments::script},
                                  {"--record", &Arguments::record},
                                  {"--ready", &Arguments::ready},
                                  {"--stats", &Arguments::stats},
                                  {"--fault-log", &Arguments::faultLog}};

// The seed's upper bound is the largest 32-bit value, so the cast in serverOptions loses nothing.
const NumberOption numberOptions[] = {{"--workers", &Arguments::workers, {1, 64}},
                                      {"--delay", &Arguments::delay, {0, 60000}},
                                      {"--fault-seed", &Arguments::faultSeed, {0, 4294967295}}};

// False for empty text too; parsePercent relies on that to refuse a missing half.
bool digitsOnly(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::optional<std::size_t> parseNumber(const std::string& text, Bounds bounds)
{
    // Few digits, so that stoull can neither overflow nor throw.
    if (text.size() > 10 || !digitsOnly(text))
        return std::nullopt;
    // Ten digits can still pass the wanted range: "4294967296" converts here and is then refused
    // for --fault-seed by its upper bound. Leading zeros count towards the ten.
    const std::size_t number = std::stoull(text);
    if (number < bounds.low || number > bounds.high)
        return std::nullopt;
    return number;
}

std::optional<double> parsePercent(const std::string& text)
{
    // Digits with at most one point between them: no sign, exponent, "inf" or blank, all of
    // which a plain conversion would take.
    const std::size_t point = text.find('.');
    // Without a point, find gives npos, the whole text is taken and a fraction of "0" passes the
    // check. "2.5" splits into "2" and "5"; ".5" and "5." fail on an empty half, "1.2.3" on the
    // second point left in its fraction.
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "0" : text.substr(point + 1);
    if (text.size() > 12 || !digitsOnly(whole) || !digitsOnly(fraction))
        return std::nullopt;
    std::istringstream stream(text);
    // A new stream takes the global locale, which may expect a decimal comma; the classic one
    // reads the point the check above allows.
    stream.imbue(std::locale::classic());
    double percent = 0;
    stream >> percent;
    // No lower bound is needed, since text with a sign has already been refused.
    if (!stream || percent > 100)
        return std::nullopt;
    return percent;
}

// Returns a pointer into the table, or nullptr when no row has exactly this word. "--workers=4"
// therefore matches nothing, and parseArguments refuses it for its leading dash.
template <typename Option, std::size_t Count>
const Option* findOption(const Option (&options)[Count], const std::string& word)
{
    for (const Option& option : options)
    {
        if (word == option.name)
            return &option;
    }
    return nullptr;
}

// Reads the words in one pass and gives nullopt at the first it cannot accept; main then prints
// the usage. Options may stand before or after the address. A repeated option with a single value
// keeps the last one, --fault-path collects its values, and a second address is refused.
std::optional<Arguments> parseArguments(const std::vector<std::string>& words)
{
    Arguments arguments;
    bool haveAddress = false;
    for (std::size_t i = 0; i < words.size(); ++i)
    {
        const std::string& word = words[i];
        const TextOption* text = findOption(textOptions, word);
        const NumberOption* number = findOption(numberOptions, word);
        const bool takesValue =
            text != nullptr || number != nullptr || word == "--faults" || word == "--fault-path";
        // Steps i onto the value, which the branches below read as words[i], while word still
        // refers to the option itself. The value may begin with a dash: "--script --fast" names a
        // file called "--fast" and does not turn fast on.
        if (takesValue && (++i == words.size() || words[i].empty()))
            return std::nullopt;
        if (text != nullptr)
            arguments.*(text->field) = words[i];
        else if (number != nullptr)
        {
            const std::optional<std::size_t> parsed = parseNumber(words[i], number->bounds);
            if (!parsed)
                return std::nullopt;
            arguments.*(number->field) = *parsed;
        }
        else if (word == "--faults")
        {
            arguments.faultPercent = parsePercent(words[i]);
            if (!arguments.faultPercent)
                return std::nullopt;
        }
        else if (word == "--fault-path")
            arguments.faultPaths.insert(words[i]);
        else if (word == "--fast")
            arguments.fast = true;
        else if (word == "--quick")
            arguments.quick = true;
        else if (word.empty() || word[0] == '-' || haveAddress)
            return std::nullopt;
        else
        {
            arguments.address = word;
            haveAddress = true;
        }
    }
    // Checked after the loop because --quick may come before the --fast it depends on.
    if (!haveAddress || !arguments.quickFits())
        return std::nullopt;
    return arguments;
}

// Temp file then rename: a waiting test never reads a half-written file.
bool writeWholeFile(const std::string& path, const std::string& text)
{
    // Beside the target, so that the rename stays within one file system and replaces the old file
    // in one step.
    const std::string temporary = path + ".tmp";
    {
        // The inner scope closes the file before it is renamed.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!(file << text) || !file.flush())
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// What the program writes and counts as requests arrive: touched only under the server's
// request lock (its callbacks) or once it has stopped.
struct Journal
{
    // A stream left unopened means its option was not given; the callbacks check for that, while
    // the counters run either way.
    std::ofstream record;
    std::ofstream faultLog;
    std::size_t requests = 0;
    std::size_t faults = 0;
};

// Appends to path, unless it is empty; false, with the reason said, when it cannot.
bool openLog(const std::string& path, std::ofstream& file)
{
    if (path.empty())
        return true;
    // Appending keeps the entries of an earlier run, so a server restarted on the same file adds
    // to its record.
    file.open(path, std::ios::binary | std::ios::app);
    if (file)
        return true;
    std::cerr << "lumserver-standin: cannot open " << path << '\n';
    return false;
}

// The callbacks hold journal by reference, so it must outlive the server that gets these options.
support::ServerOptions serverOptions(const Arguments& arguments, Journal& journal)
{
    support::ServerOptions options;
    options.fast = arguments.fast;
    options.quick = arguments.quick;
    options.workers = arguments.workers;
    options.delay = std::chrono::milliseconds(arguments.delay);
    // The journal keeps the counts the program needs, so the server need not store the requests as
    // well.
    options.keepRequests = false;
    // From percent to a share: 2.5 becomes 0.025, and no --faults gives 0.
    options.faultShare = arguments.faultPercent.value_or(0) / 100;
    options.faultSeed = static_cast<std::uint32_t>(arguments.faultSeed);
    options.faultPaths = arguments.faultPaths;
    // Flushed at once: the log is complete before the reply or the fault it stands for.
    options.onRequest = [&journal](const std::string& request)
    {
        ++journal.requests;
        // The length comes first so that a request with blanks or newlines in it can be read back
        // exactly: "scan:/a b" is written as "9 scan:/a b".
        if (journal.record.is_open())
            journal.record << request.size() << ' ' << request << '\n' << std::flush;
    };
    options.onFault = [&journal](const support::Fault& fault)
    {
        ++journal.faults;
        if (journal.faultLog.is_open())
            journal.faultLog << support::Fault::name(fault.kind) << ' ' << fault.request.size()
                             << ' ' << fault.request << '\n'
                             << std::flush;
    };
    return options;
}

// Call it after the server has stopped, when the peak is final and no callback can still change
// the journal. Each line is a label, a blank and a number, the pairs StandInProcess::stop() reads.
std::string statsText(const Arguments& arguments, const support::StandInServer& server,
                      const Journal& journal)
{
    std::string text = "peak-connections " + std::to_string(server.peakConnections()) +
                       "\nrequests " + std::to_string(journal.requests) + "\n";
    // Only in fault mode, so that the file of a server without faults keeps its two lines.
    if (arguments.faultMode())
        text += "faults " + std::to_string(journal.faults) + "\n";
    return text;
}

// Runs the server from loading the script to writing the stats. Files that cannot be opened or
// written give exit status 1 here; a bad script or an address that cannot be used leaves as an
// exception for main.
int serve(const Arguments& arguments, const sigset_t& stopSignals)
{
    const support::Script script =
        arguments.script.empty() ? support::Script() : support::Script::load(arguments.script);
    // Declared before the server and so destroyed after it: on an early return the server's
    // destructor stops the threads while the streams they write to still exist.
    Journal journal;
    if (!openLog(arguments.record, journal.record) ||
        !openLog(arguments.faultLog, journal.faultLog))
        return 1;

    support::StandInServer server(arguments.address, script, serverOptions(arguments, journal));
    // Written only once the server is constructed and listening, since a waiting process takes the
    // file as its sign to connect. The text comes from the server, not the command line, so it
    // holds the real port when 0 was asked for.
    if (!arguments.ready.empty() && !writeWholeFile(arguments.ready, server.address() + "\n"))
    {
        std::cerr << "lumserver-standin: cannot write " << arguments.ready << '\n';
        return 1;
    }
    std::cout << "lumserver-standin listening on " << server.address() << std::endl;
    int received = 0;
    // The signals are blocked, so one that arrived during start-up stays pending and ends this
    // wait at once. Both signals lead to the same orderly stop.
    sigwait(&stopSignals, &received);
    // Stopped explicitly, not left to the destructor, because the stats below need the final
    // numbers.
    server.stop();
    if (!arguments.stats.empty() &&
        !writeWholeFile(arguments.stats, statsText(arguments, server, journal)))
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
        // Status 2 marks a wrong command line; failures after that give 1.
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
        // Caught before its base class, or the handler below would take it. The message already
        // names the script and line, so the address is left out.
        std::cerr << "lumserver-standin: " << e.getMessage() << '\n';
    }
    catch (const ORVEX::Exception& e)
    {
        std::cerr << "lumserver-standin: " << e.displayText() << " (" << arguments->address
                  << ")\n";
    }
    return 1;
}
