#ifndef APP_LUMCLIENT_INCLUDED
#define APP_LUMCLIENT_INCLUDED

#include "app/JsonLines.h"
#include "app/Outcome.h"
#include "app/ProgressChannel.h"
#include "app/Settings.h"
#include "scanclient/ScanClient.h"

#include <Poco/Logger.h>
#include <Poco/Util/OptionSet.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class MyScanClient;
class Quarantine;

/// The command-line program: configuration, options, dispatch of the one command.
class LumClient
{
public:
    /// Creates (or, in a process that made one before, reuses) the logger "MainLogger".
    LumClient();
    ~LumClient();

    /// Runs the command. Returns 0, or with LUMCLIENT_STATUS=1 the outcome's status.
    int run(int argc, char** argv);
    /// Scans every match of the pattern, then prints the summary and the XML report as asked,
    /// also when the walk ended by a failure, which is then thrown on.
    void scan(std::string triggerName, std::string pattern);
    /// Scans every entry of the list that --file-list names, as scan does its matches. The
    /// command, when given, may only be a scan without a pattern, which gives the trigger name.
    void scanList(const std::string& command);
    /// The options the command line takes.
    static Poco::Util::OptionSet makeOptions();

private:
    /// Reads the settings, the configuration and the options, and runs the command.
    void runCommand(int argc, char** argv, const Poco::Util::OptionSet& options);
    void loadConfiguration();
    void dispatch(const std::string& command);
    void rawCommand(const std::string& command);
    /// The settings that the engine takes.
    void configure(ScanClient& client) const;
    /// Makes the client of a scan and the quarantine asked for (checked against roots, the
    /// trees known before the scan), lets body walk with them, then reports, as scan says.
    void scanWith(const std::string& triggerName, const std::vector<std::string>& roots,
                  const std::function<void(MyScanClient&, Quarantine*)>& body);
    /// Runs body, with the progress line shown while it runs when it is wanted.
    void walk(MyScanClient& client, const std::function<void(MyScanClient&)>& body);
    /// The quarantine that --move or --copy asks for, opened for a scan of the roots; null
    /// when none is asked for.
    std::unique_ptr<Quarantine> quarantine(const std::vector<std::string>& roots) const;
    void noteOutcome(const MyScanClient& client);
    /// Notes the outcome, then prints the summary and the XML report as the options ask;
    /// after a failed write of the echo, throws that failure instead.
    void report(MyScanClient& client);
    void usage(const char* programName, const Poco::Util::OptionSet& options);
    void abort(const std::string& error);
    /// Writes the last of the records, when they are kept, after telling a failed write.
    void finishRecords();

    Poco::Logger* Log;
    ProgressChannel::Ptr Channel;
    std::string SocketPath;
    /// The configuration file that names the server, for what an error asks to change in it.
    std::string ConfigFile;
    Settings Values;
    Outcome Result;
    bool Summary;
    bool Quiet;
    bool XMLWriter;
    /// --file-list, --null and every --exclude-dir, as given.
    std::string ListName;
    bool NullList;
    std::vector<std::string> ExcludeDirs;
    /// The folders of --move and --copy, the file of --restore and the folder of
    /// --restore-into; empty when not given.
    std::string MoveTo;
    std::string CopyTo;
    std::string RestoreFrom;
    std::string RestoreInto;
    /// The folder of --list; empty when not given.
    std::string ListQuarantine;
    /// The file of --json, empty when not given, and its records.
    std::string JsonName;
    std::unique_ptr<JsonLines> Records;
    bool OneFileSystem;
};

#endif
