// Faults of the server and of the file system under a real lumclient: whatever happens it
// neither crashes nor hangs, and every file it meets ends once as clean, infected or failed.

#include "EndToEnd.h"
#include "Ledger.h"

#include "support/Eventually.h"
#include "support/FileText.h"
#include "support/TestContent.h"
#include "support/ThreadGroup.h"
#include "support/Xmllint.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NodeList.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using ::testing::MatchesRegex;
using Outcome = Ledger::Outcome;
using Paths = std::set<std::string>;
using namespace std::chrono_literals;

namespace
{

const std::string RESET =
    "sendRequest : ESocketRead : error while reading (104 : Connection reset by peer)\n";
const std::string STALLED =
    "sendRequest : ESocketRead : error while reading (11 : Resource temporarily unavailable)\n";

std::string closing(int files, int viruses, int errors)
{
    return RULE + "\n" + std::to_string(files) + " Files scanned\\.\n" + std::to_string(viruses) +
           " Viruses found\\.\n" + std::to_string(errors) +
           " Errors\\.\nin [0-9][0-9]:[0-9][0-9]:[0-9][0-9]\\.[0-9]{3}\n\n";
}

/// Every byte from 0x00 to 0xFF, in order.
std::string everyByte()
{
    std::string bytes;
    for (int c = 0; c < 256; ++c)
        bytes += static_cast<char>(c);
    return bytes;
}

/// The script form of any bytes: every one as \xHH.
std::string escaped(const std::string& bytes)
{
    std::string out;
    char hex[8];
    for (const unsigned char c : bytes)
    {
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
    }
    return out;
}

std::size_t occurrences(const std::string& text, const std::string& piece)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

/// The text of every <filename> of the report, as a reader of the document gets it.
std::multiset<std::string> reportedNames(const std::string& xml)
{
    Poco::XML::DOMParser parser;
    Poco::AutoPtr<Poco::XML::Document> document = parser.parseString(xml);
    Poco::AutoPtr<Poco::XML::NodeList> names = document->getElementsByTagName("filename");
    std::multiset<std::string> out;
    for (unsigned long i = 0; i < names->length(); ++i)
        out.insert(names->item(i)->innerText());
    return out;
}

class Fault : public EndToEnd
{
protected:
    /// The distinct paths the server was asked to scan.
    static Paths asked(const support::StandInProcess& lumserver)
    {
        Paths paths;
        for (const std::string& request : lumserver.requests())
            if (request.compare(0, 5, "scan:") == 0)
                paths.insert(request.substr(5));
        return paths;
    }

    /// How often the server was asked about path.
    static std::size_t timesAsked(const support::StandInProcess& lumserver, const std::string& path)
    {
        const std::vector<std::string> requests = lumserver.requests();
        return static_cast<std::size_t>(
            std::count(requests.begin(), requests.end(), "scan:" + path));
    }
};

void expectBalanced(const ProcessResult& result, const Ledger& ledger)
{
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(describe(ledger.problems()), "");
}

} // namespace

TEST_F(Fault, ABrokenExchangeFailsTheFileUnlessARetryBridgesIt)
{
    const struct
    {
        std::string name;
        std::string kind;
        std::string rule; // USES<TAB>ACTION... for the one file
        std::string timeout;
        std::string echo;
        std::string err;
        Outcome outcome;
        std::size_t requests;
    } cases[] = {
        {"reset in mid-reply, every time", "unix", "0\treset\tpartial", "", "partialpartialpartial",
         repeated(RESET, 3), Outcome::Failed, 3},
        {"reset in mid-reply over TCP", "tcp", "0\treset\tpartial", "", "partialpartialpartial",
         repeated(RESET, 3), Outcome::Failed, 3},
        {"reset in mid-reply, once", "unix", "1\treset\tpartial", "", "partialOK", RESET,
         Outcome::Clean, 2},
        {"closed before the request is read, every time", "unix", "0\tdrop", "", "",
         repeated(RESET, 3), Outcome::Failed, 3},
        {"closed before the request is read, once", "unix", "1\tdrop", "", "OK", RESET,
         Outcome::Clean, 2},
        {"silent past the bound, every time", "unix", "0\tsilent", "0.3", "", repeated(STALLED, 3),
         Outcome::Failed, 3},
        {"silent past the bound, once", "unix", "1\tsilent", "0.3", "OK", STALLED, Outcome::Clean,
         2},
    };
    const std::string path = file("victim");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        support::StandInProcess& lumserver = server("scan:" + path + "\t" + c.rule, c.kind);
        ProcessOptions options;
        if (!c.timeout.empty())
            options.env["LUMCLIENT_TIMEOUT"] = c.timeout;
        const ProcessResult result = lumclient({"-s", "scan:" + path}, options);
        const std::string record =
            c.outcome == Outcome::Failed ? RULE + "\n" + path + "\nERROR\n" : "";
        const int errors = c.outcome == Outcome::Failed ? 1 : 0;
        EXPECT_THAT(result.out, MatchesRegex(quoted(path + "\t" + c.echo + "\n" + record) +
                                             closing(1, 0, errors)));
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(timesAsked(lumserver, path), c.requests);
    }
}

namespace
{

/// A scan of 30 files with jobs in flight, the server killed once five are asked; whileDown
/// runs then, on the test's thread, while the scan goes on.
class ServerCrash : public Fault
{
protected:
    struct Crash
    {
        ProcessResult result;
        Paths files;
        std::string address;
        std::chrono::steady_clock::duration sinceKill;
    };

    Crash scanThroughACrash(const std::string& jobs, ProcessOptions options,
                            const std::function<void(support::StandInProcess&)>& whileDown)
    {
        // An empty first chunk: a server killed in the pause leaves no partial reply behind.
        support::StandInProcess& lumserver = server("*\t0\tchunks\t100\t\tOK");
        const std::string tree = mkdir("tree" + jobs);
        Crash crash{{}, files(tree, 30), lumserver.address(), {}};
        options.env["LUMCLIENT_JOBS"] = jobs;
        // Joined however the test ends: a thread left running would end the test program.
        support::ThreadGroup client;
        client.run([&] { crash.result = lumclient({"-s", "scan:" + tree}, options); });
        const bool started = support::eventually([&] { return lumserver.requests().size() >= 5; });
        lumserver.kill();
        const auto killed = std::chrono::steady_clock::now();
        whileDown(lumserver);
        client.joinAll();
        crash.sinceKill = std::chrono::steady_clock::now() - killed;
        EXPECT_TRUE(started);
        return crash;
    }
};

} // namespace

TEST_F(ServerCrash, AServerRestartedInMidScanIsWaitedForAndFailsNoFile)
{
    for (const std::string jobs : {"1", "8"})
    {
        SCOPED_TRACE(jobs);
        const Crash crash = scanThroughACrash(jobs, {},
                                              [](support::StandInProcess& lumserver)
                                              {
                                                  // Longer than the three attempts of one file.
                                                  std::this_thread::sleep_for(3s);
                                                  lumserver.start();
                                              });
        const Ledger ledger(crash.result.out);
        expectBalanced(crash.result, ledger);
        EXPECT_EQ(ledger.files(Outcome::Clean), crash.files);
        // The exchanges cut off or refused are told at debug priority; the wait and the return
        // once.
        EXPECT_EQ(outageProblems(crash.result.err, crash.address), "");
    }
}

TEST_F(ServerCrash, AServerGoneForGoodEndsTheScanWithTheReportsOfWhatWasAsked)
{
    for (const std::string jobs : {"1", "8"})
    {
        SCOPED_TRACE(jobs);
        ProcessOptions options;
        options.env["LUMCLIENT_SERVER_WAIT"] = "2";
        const Crash crash = scanThroughACrash(jobs, options, [](support::StandInProcess&) {});
        // The bound, the attempts of one file and a few seconds, not the rest of the tree.
        EXPECT_LT(crash.sinceKill, 15s);
        EXPECT_EQ(crash.result.status, 0);
        const Ledger ledger(crash.result.out);
        expectBalanced(crash.result, ledger);
        EXPECT_LT(ledger.files().size(), crash.files.size());
        EXPECT_EQ(ledger.files(Outcome::Failed).size(), 1u);
        const std::string reason = crash.address + ": Connection refused";
        EXPECT_THAT(crash.result.err,
                    ::testing::EndsWith("Waiting for the scan server at " + reason +
                                        "\nError: No scan server at " + reason + "\naborting.\n"));
    }
}

TEST_F(Fault, AFaultMixGivesWithFilesInFlightTheOutputOfOneAtATime)
{
    const std::string tree = mkdir("mix");
    Paths files;
    for (int d = 0; d < 3; ++d)
    {
        mkdir("mix/d" + std::to_string(d));
        for (int i = 0; i < 12; ++i)
            files.insert(file("mix/d" + std::to_string(d) + "/f" + std::to_string(i)));
    }
    files.insert(file("mix/d1/virus", support::testSignature()));
    // The draws follow the request's bytes, and the folder's name is new each run: one file
    // always faulted makes sure a run has a file whose three attempts all fail.
    const std::string broken = *files.begin();
    struct Run
    {
        ProcessResult result;
        std::map<std::string, int> faults; ///< faulted attempts by request
    };
    const auto run = [&](const std::string& jobs)
    {
        // A fresh server each time: the same seed then faults the same attempts.
        const std::string faultLog = Dir + "/faults-" + jobs;
        support::StandInProcess& lumserver =
            server("", "unix",
                   {"--faults", "40", "--fault-seed", "7", "--fault-path", broken, "--fault-log",
                    faultLog});
        ProcessOptions options;
        options.env["LUMCLIENT_JOBS"] = jobs;
        Run seen{lumclient({"-s", "scan:" + tree}, options), {}};
        lumserver.stop();
        std::istringstream log(support::readFile(faultLog));
        for (std::string kind, length, request;
             log >> kind >> length && std::getline(log, request);)
            ++seen.faults[request.substr(1)];
        return seen;
    };
    const Run one = run("1");
    const Run many = run("16");
    EXPECT_EQ(many.result.status, 0);
    EXPECT_EQ(withoutTime(many.result.out), withoutTime(one.result.out));
    EXPECT_EQ(many.result.err, one.result.err);
    EXPECT_EQ(many.faults, one.faults);
    // Every file reported once, and failed exactly when each of its three attempts was faulted.
    const Ledger ledger(one.result.out);
    EXPECT_EQ(ledger.problems(), std::vector<std::string>());
    EXPECT_EQ(ledger.files(), files);
    std::set<std::string> faultedThrice;
    for (const auto& [request, faults] : one.faults)
        if (faults == 3)
            faultedThrice.insert(request.substr(std::string("scan:").size()));
    const std::set<std::string> failed = ledger.files(Outcome::Failed);
    EXPECT_EQ(failed, faultedThrice);
    EXPECT_FALSE(failed.empty());
    EXPECT_LT(failed.size(), files.size() / 2);
}

TEST_F(Fault, AFiftyMegabyteReplyIsEchoedAndRecordedWhole)
{
    constexpr std::size_t SIZE = 52428800;
    const std::string path = file("big");
    support::StandInProcess& lumserver =
        server("scan:" + path + "\t0\tbig\t" + std::to_string(SIZE));
    // Above the default bound of a reply: the setting lets it in whole.
    ProcessOptions options;
    options.env["LUMCLIENT_MAX_REPLY"] = std::to_string(SIZE);
    const ProcessResult result = lumclient({"-s", "scan:" + path}, options);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.err, "");

    // Compared piece by piece: a failure must not print 100 MB.
    const std::string echoHead = path + "\t";
    const std::string recordHead = RULE + "\n" + path + "\n\t";
    const std::size_t recordAt = echoHead.size() + SIZE + 1;
    const std::size_t closingAt = recordAt + recordHead.size() + SIZE + 1;
    ASSERT_GT(result.out.size(), closingAt);
    EXPECT_EQ(result.out.compare(0, echoHead.size(), echoHead), 0);
    EXPECT_EQ(result.out.find_first_not_of('A', echoHead.size()), echoHead.size() + SIZE);
    EXPECT_EQ(result.out[recordAt - 1], '\n');
    EXPECT_EQ(result.out.compare(recordAt, recordHead.size(), recordHead), 0);
    EXPECT_EQ(result.out.find_first_not_of('A', recordAt + recordHead.size()), closingAt - 1);
    EXPECT_EQ(result.out[closingAt - 1], '\n');
    EXPECT_THAT(result.out.substr(closingAt), MatchesRegex(closing(1, 1, 0)));
    EXPECT_EQ(lumserver.requests().size(), 1u);
}

TEST_F(Fault, EveryByteOfAReplyReachesTheEchoTheSummaryAndAWellFormedXMLReport)
{
    const std::string bytes = everyByte();
    std::string oneByteChunks;
    for (const char c : bytes)
        oneByteChunks += "\t" + escaped(std::string(1, c));
    const struct
    {
        std::string name;
        std::string action;
    } cases[] = {
        {"one write", "reply\t" + escaped(bytes)},
        {"a write for every byte", "chunks\t1" + oneByteChunks},
    };
    const std::string path = file("binary");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        server("scan:" + path + "\t0\t" + c.action);
        const ProcessResult result = lumclient({"-s", "scan:" + path});
        // The summary cuts the reply at its one TAB (0x09) into two result lines.
        const std::string expected = path + "\t" + bytes + "\n" + RULE + "\n" + path + "\n\t" +
                                     bytes.substr(0, 9) + "\n\t" + bytes.substr(10) + "\n";
        ASSERT_GT(result.out.size(), expected.size());
        EXPECT_EQ(result.out.substr(0, expected.size()), expected);
        EXPECT_THAT(result.out.substr(expected.size()), MatchesRegex(closing(1, 1, 0)));
        EXPECT_EQ(result.err, "");

        const ProcessResult xml = lumclient({"-q", "-x", "scan:" + path});
        EXPECT_EQ(xml.err, "");
        EXPECT_EQ(support::xmllint(Dir, xml.out), "");
        EXPECT_EQ(reportedNames(xml.out), std::multiset<std::string>{path});
    }
}

TEST_F(Fault, AHundredThousandFilesAreEachCountedOnce)
{
    // --fast: the stand-in answers without reading, so the client's own pace is measured.
    support::StandInProcess& lumserver = server("", "unix", {"--fast"});
    const std::string tree = mkdir("tree");
    Paths all;
    for (int d = 0; d < 100; ++d)
    {
        const std::string dir = mkdir("tree/d" + std::to_string(d));
        const Paths made = files(dir, 1000);
        all.insert(made.begin(), made.end());
    }
    ProcessOptions options;
    options.timeout = 280s;
    const ProcessResult result = lumclient({"-s", "scan:" + tree}, options);
    const Ledger ledger(result.out);
    expectBalanced(result, ledger);
    EXPECT_EQ(ledger.scanned(), 100000u);
    // Compared without printing: a difference would list 100 000 paths.
    EXPECT_TRUE(ledger.files(Outcome::Clean) == all);
    EXPECT_EQ(lumserver.requests().size(), all.size());
    EXPECT_TRUE(asked(lumserver) == all);
    EXPECT_EQ(result.err, "");
}

TEST_F(Fault, DeepTreesAreWalkedToThePathLimitAndWhatLiesBeyondItFailsUnasked)
{
    support::StandInProcess& lumserver = server();
    const struct
    {
        std::string name;
        int levels;
        std::size_t nameLength;
    } cases[] = {
        {"200 levels", 200, 4},
        // 250-byte names: the 17th level is past PATH_MAX, and no level ends right below it.
        {"past the path limit", 20, 250},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string top = mkdir("deep" + std::to_string(c.levels));
        // Built relative to each level, since the full paths outgrow what the system takes.
        std::map<std::string, Outcome> expected;
        std::string path = top;
        bool reachable = true;
        int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        for (int level = 0; level < c.levels; ++level)
        {
            std::string name = std::to_string(level);
            name.resize(c.nameLength, 'd');
            ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
            const int inner = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = inner;
            ASSERT_GE(fd, 0);
            const int f = ::openat(fd, "f", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(f, 0);
            ::close(f);
            path += "/" + name;
            // What lstat cannot take is not sent as a file: it fails, with the reason, unasked.
            struct stat status
            {
            };
            if (reachable && ::lstat(path.c_str(), &status) != 0)
            {
                expected[path] = Outcome::Failed;
                reachable = false;
            }
            if (reachable)
                expected[path + "/f"] =
                    ::lstat((path + "/f").c_str(), &status) == 0 ? Outcome::Clean : Outcome::Failed;
        }
        ::close(fd);

        const ProcessResult result = lumclient({"-s", "scan:" + top});
        const Ledger ledger(result.out);
        expectBalanced(result, ledger);
        std::map<std::string, Outcome> seen;
        for (const std::string& entry : ledger.order())
            seen[entry] = ledger.outcome(entry);
        EXPECT_EQ(seen, expected);
        for (const auto& [entry, outcome] : expected)
        {
            EXPECT_EQ(timesAsked(lumserver, entry), outcome == Outcome::Clean ? 1u : 0u);
            if (outcome == Outcome::Failed)
            {
                EXPECT_EQ(ledger.echo(entry), "");
                EXPECT_NE(result.out.find("\n" + entry + "\nERROR: " + entry +
                                          ": cannot access: File name too long\n"),
                          std::string::npos);
            }
        }
        EXPECT_EQ(result.err, "");
        ProcessOptions many;
        many.env["LUMCLIENT_JOBS"] = "16";
        const ProcessResult inFlight = lumclient({"-s", "scan:" + top}, many);
        EXPECT_EQ(withoutTime(inFlight.out), withoutTime(result.out));
        EXPECT_EQ(inFlight.err, result.err);
    }
}

TEST_F(Fault, AnEntryWhoseTypeMayNotBeReadFailsUnaskedWithTheReason)
{
    // Root passes every permission check: drop to an unprivileged user, reached over TCP
    // because the socket file is not writable for it.
    support::StandInProcess& lumserver = server("", "tcp");
    mkdir("tree");
    mkdir("tree/locked");
    mkdir("tree/locked/sub");
    file("tree/locked/sub/hidden");
    const std::string open = file("tree/open");
    // Readable, so listed, but not searchable: no entry's status can be read.
    ::chmod((Dir + "/tree/locked").c_str(), 0644);
    const Paths unread = {Dir + "/tree/locked/sub", file("tree/locked/inner")};
    ProcessOptions options;
    if (::geteuid() == 0)
        options.uid = 65534;
    options.env["LUMCLIENT_STATUS"] = "1";
    const ProcessResult one = lumclient({"-s", "scan:" + Dir + "/tree"}, options);
    options.env["LUMCLIENT_JOBS"] = "16";
    const ProcessResult many = lumclient({"-s", "scan:" + Dir + "/tree"}, options);
    ::chmod((Dir + "/tree/locked").c_str(), 0755);

    const Ledger ledger(one.out);
    EXPECT_EQ(describe(ledger.problems()), "");
    EXPECT_EQ(ledger.files(Outcome::Failed), unread);
    EXPECT_EQ(ledger.files(Outcome::Clean), Paths{open});
    for (const std::string& path : unread)
    {
        EXPECT_EQ(ledger.echo(path), "");
        EXPECT_NE(
            one.out.find("\n" + path + "\nERROR: " + path + ": cannot access: Permission denied\n"),
            std::string::npos)
            << one.out;
    }
    EXPECT_EQ(lumserver.requests(), (std::vector<std::string>{"scan:" + open, "scan:" + open}));
    EXPECT_EQ(one.err, "");
    EXPECT_EQ(one.status, 2);
    EXPECT_EQ(withoutTime(many.out), withoutTime(one.out));
    EXPECT_EQ(many.err, one.err);
    EXPECT_EQ(many.status, one.status);
}

TEST_F(Fault, EntriesVanishingOrAppearingMidWalkAreAskedAboutAndFailCleanly)
{
    const std::string tree = mkdir("tree");
    const std::string sub = mkdir("tree/sub");
    const Paths top = files(tree, 4);
    const Paths inside = files(sub, 2);
    // The first answer takes long enough to change the tree while the walk waits for it.
    support::StandInProcess& lumserver = server("scan:" + tree + "/*\t1\tchunks\t500\tO\tK");

    ProcessResult result;
    // Joined however the test ends: a thread left running would end the test program.
    support::ThreadGroup client;
    client.run([&] { result = lumclient({"-s", "scan:" + tree}); });
    const bool started = support::eventually([&] { return !lumserver.requests().empty(); });
    const std::string first = started ? lumserver.requests().front().substr(5) : "";
    for (const Paths& group : {top, inside})
        for (const std::string& path : group)
            ::unlink(path.c_str());
    ::rmdir(sub.c_str());
    const Paths appeared = {file("tree/new"), mkdir("tree/newdir"), file("tree/newdir/f")};
    client.joinAll();
    ASSERT_TRUE(started);

    const Ledger ledger(result.out);
    expectBalanced(result, ledger);
    // The walk read each small directory's listing when it entered it: whatever was listed
    // is asked about, gone or not. A directory gone before the walk entered it is asked
    // about like a file; one the walk was in has its remaining files asked about.
    const bool firstInSub = inside.count(first) != 0;
    Paths failed = firstInSub ? inside : top;
    const Paths& other = firstInSub ? top : inside;
    failed.erase(first);
    if (firstInSub)
        failed.insert(other.begin(), other.end());
    else
        failed.insert(sub);
    EXPECT_EQ(ledger.files(Outcome::Failed), failed);
    EXPECT_EQ(ledger.echo(first), "OK");
    for (const std::string& path : failed)
        EXPECT_EQ(ledger.echo(path), repeated("ERROR: cannot read " + path, 3)) << path;
    for (const std::string& path : ledger.files(Outcome::Clean))
        EXPECT_TRUE(path == first || appeared.count(path) != 0) << path;
    EXPECT_EQ(ledger.viruses(), 0u);
    EXPECT_EQ(asked(lumserver), ledger.files());
    EXPECT_EQ(result.err, "");
}

TEST_F(Fault, AwkwardNamesAreEchoedRecordedAndReportedExactly)
{
    support::StandInProcess& lumserver = server();
    const std::string dir = mkdir("names");
    const std::string latin1 = "\xff\xfe";
    const std::vector<std::string> names = {"new\nline",          "tab\tname", "colon:name",
                                            "hash#name",          "x#scan:y",  latin1,
                                            std::string(255, 'n')};
    std::multiset<std::string> inXML;
    Paths requests;
    for (const std::string& name : names)
    {
        support::writeFile(dir + "/" + name, support::testSignature());
        inXML.insert(dir + "/" + (name == latin1 ? "\xc3\xbf\xc3\xbe" : name));
        requests.insert("scan:" + dir + "/" + name);
    }

    const ProcessResult result = lumclient({"-s", "scan:" + dir});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.err, "");
    // The walk's order is the directory's: each piece must be there once, and nothing else.
    const std::size_t summary = result.out.find(RULE + "\n");
    ASSERT_NE(summary, std::string::npos);
    const std::string echo = result.out.substr(0, summary);
    const std::string records = result.out.substr(summary);
    std::size_t echoSize = 0;
    std::size_t recordSize = 0;
    for (const std::string& name : names)
    {
        const std::string path = dir + "/" + name;
        const std::string reply = "standin: " + path + ": EICAR-Test-File";
        const std::string line = path + "\t" + reply + "\n";
        // A TAB of the name does not cut the reply that names the file.
        const std::string record = RULE + "\n" + path + "\n\t" + reply + "\n";
        EXPECT_EQ(occurrences(echo, line), 1u) << path;
        EXPECT_EQ(occurrences(records, record), 1u) << path;
        echoSize += line.size();
        recordSize += record.size();
    }
    EXPECT_EQ(echo.size(), echoSize);
    ASSERT_GE(records.size(), recordSize);
    EXPECT_THAT(records.substr(recordSize), MatchesRegex(closing(7, 7, 0)));
    const std::vector<std::string> received = lumserver.requests();
    EXPECT_EQ(Paths(received.begin(), received.end()), requests);

    const ProcessResult xml = lumclient({"-q", "-x", "scan:" + dir});
    EXPECT_EQ(xml.err, "");
    EXPECT_EQ(support::xmllint(Dir, xml.out), "");
    EXPECT_EQ(reportedNames(xml.out), inXML);
}

TEST_F(Fault, DirectoriesVanishingMidWalkNeverAbortTheScan)
{
    server("", "unix", {"--fast"});
    const std::string tree = mkdir("churn");
    constexpr int DIRS = 200;
    // Directories with a file come and go while the walk runs; whichever the walk meets,
    // gone between its check and its listing or not, it must handle.
    std::atomic<bool> stop{false};
    std::thread churn(
        [&]
        {
            while (!stop)
                for (int i = 0; i < DIRS && !stop; ++i)
                {
                    const std::string dir = tree + "/d" + std::to_string(i);
                    if (::unlink((dir + "/f").c_str()) == 0)
                        ::rmdir(dir.c_str());
                    else if (::mkdir(dir.c_str(), 0755) == 0)
                        support::writeFile(dir + "/f", "x");
                }
        });
    // The window is narrow: many walks, bounded in time.
    std::string aborted;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (aborted.empty() && std::chrono::steady_clock::now() < deadline)
    {
        const ProcessResult result = lumclient({"-s", "scan:" + tree});
        const Ledger ledger(result.out);
        expectBalanced(result, ledger);
        if (result.err.find("aborting.") != std::string::npos)
            aborted = result.err;
    }
    stop = true;
    churn.join();
    EXPECT_EQ(aborted, "");
}

// Cut at every ':', a detection of a file whose name holds one would move the virus name
// or, with two, drop the detection from the report.
TEST_F(Fault, TheXMLReportNamesTheVirusWhateverColonsTheFileNameHolds)
{
    server();
    for (const std::string name : {"plain", "a:b", "c:d:e"})
    {
        SCOPED_TRACE(name);
        const std::string path = file(name, support::testSignature());
        const ProcessResult result = lumclient({"-q", "-x", "scan:" + path});
        EXPECT_EQ(support::xmllint(Dir, result.out), "");
        Poco::XML::DOMParser parser;
        Poco::AutoPtr<Poco::XML::Document> document = parser.parseString(result.out);
        Poco::AutoPtr<Poco::XML::NodeList> viruses = document->getElementsByTagName("virus");
        Poco::AutoPtr<Poco::XML::NodeList> files = document->getElementsByTagName("file");
        ASSERT_EQ(viruses->length(), 1u) << result.out;
        EXPECT_EQ(viruses->item(0)->innerText(), "EICAR-Test-File");
        ASSERT_EQ(files->length(), 1u) << result.out;
        EXPECT_EQ(files->item(0)->innerText(), path);
    }
}

TEST_F(Fault, ATreeDeeperThanTheDescriptorLimitIsScannedWhole)
{
    server();
    // A file after the tree in the walk: the matches are walked in their order.
    mkdir("t");
    std::string level = "t/a";
    mkdir(level);
    Paths all;
    for (int i = 0; i < 150; ++i)
    {
        all.insert(file(level + "/f"));
        level += "/d";
        mkdir(level);
    }
    all.insert(file("t/b"));
    ProcessOptions options;
    options.openFiles = 100;
    const ProcessResult one = lumclient({"-s", "scan:" + Dir + "/t/*"}, options);
    const Ledger ledger(one.out);
    expectBalanced(one, ledger);
    EXPECT_EQ(ledger.files(Outcome::Clean), all);
    EXPECT_EQ(ledger.order().back(), Dir + "/t/b");
    EXPECT_EQ(one.err, "");
    options.env["LUMCLIENT_JOBS"] = "16";
    const ProcessResult many = lumclient({"-s", "scan:" + Dir + "/t/*"}, options);
    EXPECT_EQ(withoutTime(many.out), withoutTime(one.out));
    EXPECT_EQ(many.err, one.err);
}

// A walk that fails ends the scan loudly, but only after the reports of what it found: one
// "Error: " line for every directory level up to the match, the summary and the XML report,
// the error once more and "aborting.".
TEST_F(Fault, AWalkThatFailsEndsTheScanAfterTheReportsOfWhatItFound)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's runtime must be the first library loaded, and needs descriptors of its
    // own: it reports false errors without.
    GTEST_SKIP() << "not under a sanitizer";
#endif
    server();
    // The infected file is walked first, then the tree where the walk fails.
    mkdir("t");
    const std::string virus = file("t/a", support::testSignature());
    std::string level = "t/b";
    mkdir(level);
    for (int i = 0; i < 40; ++i)
    {
        level += "/d";
        mkdir(level);
        file(level + "/f");
    }
    const std::string broken = Dir + "/t/b/d";
    const struct
    {
        std::string name;
        std::map<std::string, std::string> env;
        unsigned int openFiles;
        /// The lines of standard error, 0 when they depend on what ran out first.
        std::size_t lines;
    } cases[] = {
        // The listing below the match fails: the lines of two levels and the last one.
        {"a listing that fails",
         {{"LD_PRELOAD", UNLISTABLE_PRELOAD}, {"LUMCLIENT_TEST_UNLISTABLE", broken}},
         0,
         4},
        // The walk keeps the listings of the first levels open, a file's socket one more: 40
        // levels need more than 10 descriptors. What runs out first, a listing or a socket,
        // depends on the order of the listings.
        {"descriptors running out", {}, 10, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProcessOptions options;
        options.env = c.env;
        options.env["LUMCLIENT_STATUS"] = "1";
        options.openFiles = c.openFiles;
        const ProcessResult result = lumclient({"-s", "-x", "scan:" + Dir + "/t/*"}, options);
        // The infection found outranks the failure.
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out.rfind(virus + "\tstandin: " + virus + ": EICAR-Test-File\n", 0), 0u)
            << result.out;
        const std::size_t summary = result.out.find(RULE + "\n" + virus + "\n");
        ASSERT_NE(summary, std::string::npos) << result.out;
        // The echo line of a file the walk failed at is ended: the summary starts a line.
        EXPECT_EQ(result.out[summary - 1], '\n');
        EXPECT_NE(result.out.find("Viruses found.\n", summary), std::string::npos);
        EXPECT_NE(result.out.find("<filename>" + virus + "</filename>", summary),
                  std::string::npos);
        // What comes before the first "Error: " is the debug lines of exchanges that failed.
        const std::size_t first = result.err.find("Error: ");
        ASSERT_NE(first, std::string::npos) << result.err;
        const std::vector<std::string> tail = lines(result.err.substr(first));
        ASSERT_GE(tail.size(), 3u) << result.err;
        if (c.lines != 0)
        {
            EXPECT_EQ(tail.size(), c.lines) << result.err;
            EXPECT_NE(tail[0].find(broken), std::string::npos) << result.err;
            // With files in flight, the same bytes.
            options.env["LUMCLIENT_JOBS"] = "16";
            const ProcessResult many = lumclient({"-s", "-x", "scan:" + Dir + "/t/*"}, options);
            EXPECT_EQ(withoutTime(many.out), withoutTime(result.out));
            EXPECT_EQ(many.err, result.err);
            EXPECT_EQ(many.status, result.status);
        }
        EXPECT_EQ(tail.back(), "aborting.");
        for (std::size_t i = 1; i + 1 < tail.size(); ++i)
            EXPECT_EQ(tail[i], tail[0]);
    }
}
