#include "app/LumClient.h"

#include "app/Command.h"
#include "app/Configuration.h"
#include "app/FileList.h"
#include "app/MyScanClient.h"
#include "app/Output.h"
#include "app/Progress.h"
#include "app/Quarantine.h"
#include "app/QuarantineListing.h"
#include "app/QuarantineRestore.h"
#include "app/ServerTrust.h"
#include "app/SignalWatch.h"
#include "qztools/Exception"
#include "scanclient/NoServerException.h"
#include "scanclient/Reply.h"

#include <Poco/ConsoleChannel.h>
#include <Poco/Exception.h>
#include <Poco/Glob.h>
#include <Poco/Path.h>
#include <Poco/Util/Option.h>
#include <Poco/Util/OptionException.h>
#include <Poco/Util/OptionProcessor.h>

#include <cstring>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#ifndef LUMCLIENT_VERSION
#define LUMCLIENT_VERSION "0"
#endif

namespace
{

/// Whether LUMCLIENT_STATUS asks the exit status to tell the outcome. A value that is not
/// valid asks too: the error it gave is a failure.
bool statusWanted()
{
    try
    {
        return Settings().value(Setting::Name::Status) == 1;
    }
    catch (const Poco::Exception&)
    {
        return true;
    }
}

enum class Asked
{
    Command,
    Help,
    Version
};

/// What the command line asks for: "-h" or "--help" anywhere before a "--" asks for the help,
/// "--version" for the version, the first of them counting. Only the words as written: the
/// option processor would take any prefix of a long name, and a short option "h" would make
/// "-help" an error, no longer the usage text.
Asked askedFor(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string_view argument = argv[i];
        if (argument == "--")
            break;
        if (argument == "-h" || argument == "--help")
            return Asked::Help;
        if (argument == "--version")
            return Asked::Version;
    }
    return Asked::Command;
}

/// A path as the walk takes it: an absolute one as it is, a relative one after the current
/// directory. Nothing else is changed, for the server is asked about the path as written.
std::string absolute(const std::string& path)
{
    return path.front() == '/' ? path : Poco::Path::current() + path;
}

/// The value of an option that names a file; an empty one, an unset variable's, is an error.
const std::string& nonEmpty(const std::string& option, const std::string& value)
{
    if (value.empty())
        throw Poco::InvalidArgumentException("--" + option + " with an empty path");
    return value;
}

/// An option's names and argument, as the help shows them.
std::string optionNames(const Poco::Util::Option& option)
{
    std::string names = option.shortName().empty() ? "    --" : "  -" + option.shortName() + ", --";
    names += option.fullName();
    if (option.takesArgument())
        names += " " + option.argumentName();
    return names;
}

/// A help line: a name in a column of its own, then its text; a name too wide for the column
/// on a line of its own.
std::string entry(const std::string& name, const std::string& text)
{
    constexpr std::size_t COLUMN = 20;
    if (name.size() >= COLUMN)
        return "  " + name + "\n" + entry("", text);
    return "  " + name + std::string(COLUMN - name.size(), ' ') + text + "\n";
}

/// A setting's lines of help: what it is, its default, its range and its key in the file.
std::string settingHelp(const Setting& setting)
{
    const std::string key = setting.key().empty() ? "" : "; key " + setting.key();
    return entry(setting.variable(), setting.help() + ", default " + setting.defaultText() + ":") +
           entry("", setting.range() + key);
}

std::string helpText(const Poco::Util::OptionSet& options)
{
    std::string text = "Usage: lumclient [options] <command>\n"
                       "Scans files through the lumserver scan server, or sends it a command.\n"
                       "\n"
                       "Commands:\n";
    text += entry("scan:PATTERN", "scan every file below every match of PATTERN");
    text += entry("NAME#scan:PATTERN", "the same, every request prefixed with NAME#");
    text += entry("NAME#scan:", "with --file-list: every request prefixed with NAME#");
    text += entry("anything else", "sent to the server unchanged; its reply is printed");
    text += "\nOptions:\n";
    for (const Poco::Util::Option& option : options)
        text += optionNames(option) + "\n        " + option.description() + "\n";
    text += "  -h, --help\n        Print this help\n";
    text += "  --version\n        Print the name and the version\n";
    text += "\nConfiguration:\n  " + Configuration::BUILT_IN +
            ", or the file that LUMCLIENT_CONFIG names: the key\n"
            "  Socket in the section [common] is the server's address, a Unix-domain socket\n"
            "  path or host:port for TCP. A key below in the section [" +
            Settings::SECTION +
            "] gives its\n"
            "  setting, unless the setting's variable is set and not empty.\n"
            "\nEnvironment:\n";
    text += entry("LUMCLIENT_CONFIG", "the configuration file to read");
    for (const Setting& setting : Setting::table())
        text += settingHelp(setting);
    text += "\nExit status:\n"
            "  0, whatever happened. With LUMCLIENT_STATUS=1: 0 when every file was clean and\n"
            "  nothing went wrong, 1 when a file was found infected, 2 when anything failed.\n"
            "\nMore in man lumclient.";
    return text;
}

Poco::WriteFileException outputFailure(int error)
{
    return Poco::WriteFileException("standard output", std::strerror(error));
}

/// Writes text and a line end to standard output; throws when the write fails.
void print(const std::string& text)
{
    Output::standard().write(text);
    if (const int error = Output::standard().write("\n", true))
        throw outputFailure(error);
}

Poco::Timespan microseconds(std::uint64_t value)
{
    return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(value));
}

Poco::Logger& mainLogger()
{
    if (Poco::Logger::has("MainLogger"))
        return Poco::Logger::get("MainLogger");
    return Poco::Logger::create("MainLogger", new Poco::ConsoleChannel, Poco::Message::PRIO_DEBUG);
}

/// The logger's channel, wrapped once so that its lines clear the progress line first.
ProgressChannel::Ptr progressChannel(Poco::Logger& log)
{
    ProgressChannel::Ptr channel = log.getChannel().cast<ProgressChannel>();
    if (channel.isNull())
    {
        channel = new ProgressChannel(log.getChannel());
        log.setChannel(channel);
    }
    return channel;
}

} // namespace

LumClient::LumClient()
    : Log(&mainLogger()), Channel(progressChannel(*Log)), Summary(false), Quiet(false),
      XMLWriter(false), NullList(false), OneFileSystem(false)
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
    options.addOption(Poco::Util::Option("file-list", "f",
                                         "Scan each path listed in FILE, one a line (- for "
                                         "standard input); no command is needed")
                          .argument("FILE"));
    options.addOption(Poco::Util::Option(
        "null", "0", "The list's paths end with a NUL byte, as find -print0 writes them"));
    options.addOption(
        Poco::Util::Option("exclude-dir", "", "Do not enter the directory DIR (repeatable)")
            .argument("DIR")
            .repeatable(true));
    options.addOption(
        Poco::Util::Option("move", "", "Move infected files into DIR").argument("DIR"));
    options.addOption(
        Poco::Util::Option("copy", "", "Copy infected files into DIR").argument("DIR"));
    options.addOption(
        Poco::Util::Option("restore", "", "Put a file moved into DIR back").argument("DIR/NAME"));
    options.addOption(Poco::Util::Option("restore-into", "",
                                         "With --restore: into the folder DIR, not the one the "
                                         "file left")
                          .argument("DIR"));
    options.addOption(
        Poco::Util::Option("list", "", "List what the quarantine folder DIR holds and held")
            .argument("DIR"));
    options.addOption(Poco::Util::Option("json", "",
                                         "Write a JSON line for each file and notice to FILE "
                                         "(- for standard output, alone there)")
                          .argument("FILE"));
    options.addOption(Poco::Util::Option(
        "one-file-system", "", "Below each match, enter no directory of another file system"));
    return options;
}

void LumClient::loadConfiguration()
{
    const Configuration configuration(*Log);
    SocketPath = configuration.socketPath();
    ConfigFile = configuration.file();
    Values = configuration.settings();
}

int LumClient::run(int argc, char** argv)
{
    Records = std::make_unique<JsonLines>();
    // Made before any thread: the walk's threads inherit the blocked signals.
    const SignalWatch signals(
        [this](int signal)
        {
            // A stopped scan is not a clean one; an infection found still outranks it.
            Records->finish(
                Result.status() == Outcome::INFECTED ? Outcome::INFECTED : Outcome::FAILED, signal);
            Output::standard().abandon();
            Channel->progress().abandon();
        });
    Summary = Quiet = XMLWriter = NullList = OneFileSystem = false;
    JsonName.clear();
    ListName.clear();
    ExcludeDirs.clear();
    MoveTo.clear();
    CopyTo.clear();
    RestoreFrom.clear();
    RestoreInto.clear();
    ListQuarantine.clear();
    const Poco::Util::OptionSet options = makeOptions();
    try
    {
        // Help and the version need neither a configuration nor valid settings.
        const Asked asked = askedFor(argc, argv);
        if (asked == Asked::Help)
            print(helpText(options));
        else if (asked == Asked::Version)
            print(std::string("lumclient ") + LUMCLIENT_VERSION);
        else
            runCommand(argc, argv, options);
    }
    catch (const Poco::Util::UnknownOptionException&)
    {
        usage(argc > 0 ? argv[0] : nullptr, options);
        Result.failed();
    }
    catch (const Poco::Exception& e)
    {
        abort(e.displayText());
    }
    catch (const ORVEX::Exception& e)
    {
        abort(e.displayText());
    }
    catch (const std::exception& e)
    {
        abort(e.what());
    }
    catch (...)
    {
        abort("unknown Exception");
    }
    finishRecords();
    return statusWanted() ? Result.status() : 0;
}

void LumClient::finishRecords()
{
    if (const int error = Records->writeError())
    {
        Log->error("Error: --json " + Records->name() + ": " + std::strerror(error));
        Result.failed();
    }
    Records->finish(Result.status());
}

void LumClient::runCommand(int argc, char** argv, const Poco::Util::OptionSet& options)
{
    // An invalid LUMCLIENT_STATUS ends the command before anything is done.
    Values = Settings();
    Values.value(Setting::Name::Status);
    loadConfiguration();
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
        else if (name == "file-list")
            ListName = nonEmpty(name, value);
        else if (name == "null")
            NullList = true;
        else if (name == "exclude-dir")
            ExcludeDirs.push_back(nonEmpty(name, value));
        else if (name == "move")
            MoveTo = nonEmpty(name, value);
        else if (name == "copy")
            CopyTo = nonEmpty(name, value);
        else if (name == "restore")
            RestoreFrom = nonEmpty(name, value);
        else if (name == "restore-into")
            RestoreInto = nonEmpty(name, value);
        else if (name == "list")
            ListQuarantine = nonEmpty(name, value);
        else if (name == "json")
            JsonName = nonEmpty(name, value);
        else if (name == "one-file-system")
            OneFileSystem = true;
    }
    // An option left waiting for its argument is an error, not an empty value.
    processor.checkRequired();
    if (!MoveTo.empty() && !CopyTo.empty())
        throw std::runtime_error("--move and --copy exclude each other");
    if (!RestoreFrom.empty() && (!command.empty() || !ListName.empty()))
        throw std::runtime_error("--restore takes no command");
    if (!RestoreInto.empty() && RestoreFrom.empty())
        throw std::runtime_error("--restore-into without --restore");
    if (JsonName == "-")
    {
        // Standard output then carries the records alone.
        if (Summary || XMLWriter)
            throw std::runtime_error("--json - excludes -s and -x");
        Quiet = true;
    }
    if (!JsonName.empty())
        Records->open(JsonName);
    if (!ListQuarantine.empty() && (!command.empty() || !ListName.empty() || !RestoreFrom.empty()))
        throw std::runtime_error("--list takes no command");
    if (!ListQuarantine.empty())
        print(QuarantineListing::table(ListQuarantine));
    else if (!RestoreFrom.empty())
        QuarantineRestore(*Log).restore(RestoreFrom, RestoreInto);
    else if (!ListName.empty())
        scanList(command);
    else if (NullList)
        throw Poco::InvalidArgumentException("--null without --file-list");
    else if (command.empty())
        throw Poco::Util::UnknownOptionException();
    else
        dispatch(command);
}

void LumClient::abort(const std::string& error)
{
    Log->error("Error: " + error);
    Log->error("aborting.");
    Result.failed();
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
    client.setResponseTimeout(microseconds(Values.value(Setting::Name::Timeout)));
    client.setConcurrency(static_cast<unsigned int>(Values.value(Setting::Name::Jobs)));
    client.setServerWait(microseconds(Values.value(Setting::Name::ServerWait)));
    // Read here so that a bad value ends every command before anything is asked.
    Values.value(Setting::Name::Progress);
    client.setMaxReply(static_cast<std::size_t>(Values.value(Setting::Name::MaxReply)));
}

void LumClient::rawCommand(const std::string& command)
{
    MyScanClient client(SocketPath, *Log, std::string());
    configure(client);
    // Printed as ever, unless standard output carries the records.
    client.setQuiet(JsonName == "-");
    const std::string reply = client.sendRequest(command);
    Records->reply(command, reply);
    // An exchange that failed gives "ERROR" too.
    if (ScanEngine::Reply::classify(reply) == ScanEngine::Reply::Class::Failed)
        Result.failed();
    if (client.outputError() != 0)
        throw outputFailure(client.outputError());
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
    const std::vector<std::string> roots(matches.begin(), matches.end());
    scanWith(triggerName, roots,
             [&](MyScanClient& client, Quarantine*)
             {
                 // A typo in the path would otherwise pass for a clean scan of nothing.
                 if (matches.empty())
                 {
                     std::string unmatched = absolute;
                     client.OnNoMatch(unmatched);
                 }
                 client.scanPaths(roots);
             });
}

void LumClient::scanList(const std::string& command)
{
    std::string triggerName;
    if (!command.empty())
    {
        // What to scan is the list's alone; a command may only name the trigger.
        const Command parsed = Command::parse(command);
        if (parsed.kind() != Command::Kind::Scan || !parsed.pattern().empty())
            throw Poco::InvalidArgumentException("--file-list with the command " + command);
        triggerName = parsed.triggerName();
    }
    Quarantine* isolation = nullptr;
    // Its entries are read ahead on a thread of the walk's; a failure of the list, or of
    // one of its trees, is told after what came before it was reported.
    FileList list(ListName, NullList ? '\0' : '\n',
                  [&isolation](std::string& path)
                  {
                      path = absolute(path);
                      // The trees of a list are known one by one.
                      if (isolation)
                          isolation->refuseTree(path);
                  });
    scanWith(triggerName, {},
             [&](MyScanClient& client, Quarantine* opened)
             {
                 isolation = opened;
                 client.scanPaths(list);
             });
}

void LumClient::scanWith(const std::string& triggerName, const std::vector<std::string>& roots,
                         const std::function<void(MyScanClient&, Quarantine*)>& body)
{
    MyScanClient client(SocketPath, *Log, std::string());
    configure(client);
    client.setQuiet(Quiet);
    client.setTriggerName(triggerName);
    client.setOneFileSystem(OneFileSystem);
    client.setRecords(Records.get());
    for (const std::string& directory : ExcludeDirs)
        client.addExcludePath(absolute(directory));
    // Refused before the scan, so that no file is asked about when none could be moved.
    const std::unique_ptr<Quarantine> isolation = quarantine(roots);
    if (isolation)
        client.setServerUser(
            ServerTrust::check(SocketPath, ConfigFile, MoveTo.empty() ? "--copy" : "--move", *Log));
    client.setQuarantine(isolation.get());
    try
    {
        walk(client, [&](MyScanClient& walking) { body(walking, isolation.get()); });
    }
    catch (const NoServerException& e)
    {
        // What was asked before the server went away is reported, then why the scan ended.
        report(client);
        abort(e.getMessage());
        return;
    }
    catch (...)
    {
        // So is what was found before the walk failed: a scan stopped by one directory must
        // not drop the infections it found. The failure is told after the reports.
        client.endEchoLine();
        report(client);
        throw;
    }
    report(client);
}

void LumClient::report(MyScanClient& client)
{
    // An infection found before the walk failed still outranks the failure.
    noteOutcome(client);
    // A report after an echo that was cut short would pass a partial scan off as a whole.
    if (client.outputError() != 0)
        throw outputFailure(client.outputError());
    if (Summary)
        print(client.reportShown(Output::standard().terminal()));
    if (XMLWriter)
        print(client.getXML());
}

void LumClient::noteOutcome(const MyScanClient& client)
{
    if (client.anyInfected())
        Result.infected();
    if (client.anyFailed())
        Result.failed();
}

void LumClient::walk(MyScanClient& client, const std::function<void(MyScanClient&)>& body)
{
    Progress& line = Channel->progress();
    if (Values.value(Setting::Name::Progress) == 1 && Progress::wanted(!Quiet))
    {
        line.start();
        client.setProgress(&line);
    }
    // Cleared however the walk ends, before any report or error is written.
    const std::unique_ptr<Progress, void (*)(Progress*)> clearing(&line,
                                                                  [](Progress* p) { p->finish(); });
    body(client);
}

std::unique_ptr<Quarantine> LumClient::quarantine(const std::vector<std::string>& roots) const
{
    if (MoveTo.empty() && CopyTo.empty())
        return nullptr;
    auto isolation = std::make_unique<Quarantine>(MoveTo.empty() ? Quarantine::Mode::Copy
                                                                 : Quarantine::Mode::Move,
                                                  MoveTo.empty() ? CopyTo : MoveTo, *Log);
    isolation->open(roots);
    return isolation;
}

void LumClient::usage(const char* programName, const Poco::Util::OptionSet& options)
{
    Output& out = Output::standard();
    out.write(programName != nullptr ? programName : "lumclient");
    out.write(": invalid options or syntax\n\n", true);
    Log->information("Syntax: lumclient [options] <command>");
    Log->information(std::string());
    Log->information("Options:");
    for (const Poco::Util::Option& option : options)
    {
        Log->information(option.shortName().empty()
                             ? " --" + option.fullName()
                             : " -" + option.shortName() + ":\t" + option.fullName());
        Log->information("\t" + option.description());
        Log->information(std::string());
    }
}
