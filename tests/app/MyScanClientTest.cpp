// The command line's engine: its summary for a terminal, and what it counts as a failure.

#include "app/MyScanClient.h"

#include "support/SummaryText.h"

#include <Poco/NullChannel.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

// Checks how recorded results are shown and counted, with no scan run. The Client subclass stands
// between the tests and the engine: it is built quiet on a logger that discards its messages,
// takes records and notices directly, and gives back the stored names. One test compares the
// escaped and the plain summary of the same records; the other fires a single event at a new
// client and reads anyInfected and anyFailed.
Poco::Logger& quietLogger()
{
    // Static because Logger::create throws when the name is already registered: the first client
    // creates the logger, and later ones get the same reference.
    static Poco::Logger& logger =
        Poco::Logger::create("MyScanClientTest", new Poco::NullChannel, Poco::Message::PRIO_DEBUG);
    return logger;
}

/// Reaches the records and the counts a scan would have set.
class Client : public MyScanClient
{
public:
    Client() : MyScanClient("/nowhere", quietLogger(), "") { setQuiet(true); }
    void setFiles(unsigned long files) { *pFileCount = files; }
    std::vector<std::string> names() const
    {
        std::vector<std::string> names;
        for (const auto* report : {&VirusReport, &ErrorReport})
            for (const ScanEngine::ReportEntry& entry : *report)
                names.push_back(entry.Filename);
        return names;
    }
};

using support::RULE;

/// A notice's hook called with path.
std::function<void(Client&)> told(void (MyScanClient::*hook)(std::string&), std::string path)
{
    // Needs mutable, since the hook takes a non-const string&: without it the captured path would
    // be const and could not bind.
    return [hook, path](Client& client) mutable { (client.*hook)(path); };
}

} // namespace

TEST(MyScanClient, TheSummaryOnATerminalEscapesTheNamesAndLeavesTheRecords)
{
    Client client;
    const std::string virus = "/d/a\tb\x1b[2J";
    const std::string failed = "/d/c\nd";
    client.addToVirusReport(virus, "E1: " + virus + ": Test.Virus");
    client.addToErrorReport(failed, "ERROR");
    client.setFiles(2);
    const std::string closing =
        RULE + "\n2 Files scanned.\n1 Viruses found.\n1 Errors.\nin 00:00:00.000\n";
    const std::string plain = RULE + "\n" + virus + "\n\tE1: " + virus + ": Test.Virus\n" + RULE +
                              "\n" + failed + "\nERROR\n" + closing;
    // The name's own line is escaped, tab to \t and ESC to \x1b, while the message below it, which
    // holds the same path, keeps its raw bytes.
    const std::string escaped = RULE + "\n/d/a\\tb\\x1b[2J\n\tE1: " + virus + ": Test.Virus\n" +
                                RULE + "\n/d/c\\nd\nERROR\n" + closing;
    const std::string shown = client.reportShown(true);
    EXPECT_EQ(shown, escaped);
    // Asked after the escaped rendering, so that escaping in place would show up here as a changed
    // name.
    EXPECT_EQ(client.names(), (std::vector<std::string>{virus, failed}));
    EXPECT_EQ(client.reportShown(false), plain);
    EXPECT_EQ(client.getReport(), client.reportShown(false));
}

TEST(MyScanClient, EveryEventOfAFailureCountsAndNothingElse)
{
    const struct
    {
        std::string name;
        std::function<void(Client&)> event;
        bool infected;
        bool failed;
    } cases[] = {
        {"nothing", [](Client&) {}, false, false},
        {"a failed file", [](Client& c) { c.addToErrorReport("/d/a", "ERROR"); }, false, true},
        {"an infected file", [](Client& c) { c.addToVirusReport("/d/a", "E1: /d/a: V"); }, true,
         false},
        {"a directory skipped", told(&MyScanClient::OnDirectorySkipped, "/d"), false, true},
        {"no match", told(&MyScanClient::OnNoMatch, "/d/none"), false, true},
        {"a directory excluded", told(&MyScanClient::OnDirectoryExcluded, "/d/"), false, false},
        {"another file system", told(&MyScanClient::OnOtherFileSystem, "/d/proc"), false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Client client;
        c.event(client);
        EXPECT_EQ(client.anyInfected(), c.infected);
        EXPECT_EQ(client.anyFailed(), c.failed);
    }
}
