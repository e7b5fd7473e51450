#include "EndToEnd.h"

#include "support/FileText.h"
#include "support/TestContent.h"
#include "support/Xmllint.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>
#include <Poco/DOM/NodeList.h>

#include <algorithm>
#include <iostream>
#include <netdb.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using ScanCommand = EndToEnd;
using Args = std::vector<std::string>;
using ::testing::MatchesRegex;

namespace
{

// Hours and minutes are fixed at 00, so a run of a minute or longer does not match.
const std::string TIME_LINE = "in 00:00:[0-9][0-9]\\.[0-9]{3}\n";

/// The element tree as indented lines "name" or "name=text", as a reader sees it.
void describe(const Poco::XML::Node* node, int depth, std::string& out)
{
    // Goes through the children in document order and calls itself for each element, one level
    // deeper. <a><b>x</b></a> becomes the lines "a" and " b=x".
    for (const Poco::XML::Node* child = node->firstChild(); child != nullptr;
         child = child->nextSibling())
    {
        // Text between elements, such as line ends and indentation, is left out here, so the
        // layout of the report does not matter.
        if (child->nodeType() != Poco::XML::Node::ELEMENT_NODE)
            continue;
        out += std::string(static_cast<std::size_t>(depth), ' ') + child->nodeName();
        // An element with no child, or with one text node and nothing else, is a leaf and shows
        // its text; an empty one ends in "=". Others show only their name, as their content
        // follows on deeper lines.
        const bool leaf = child->firstChild() == nullptr ||
                          (child->firstChild()->nodeType() == Poco::XML::Node::TEXT_NODE &&
                           child->firstChild()->nextSibling() == nullptr);
        if (leaf)
            out += "=" + child->innerText();
        out += "\n";
        describe(child, depth + 1, out);
    }
}

// Malformed XML makes the parser throw, which fails the test that called this. Starting at the
// document node with depth 0 leaves the root element without indentation.
std::string xmlTree(const std::string& xml)
{
    Poco::XML::DOMParser parser;
    // parseString hands over a document that the caller must release, which AutoPtr does.
    Poco::AutoPtr<Poco::XML::Document> document = parser.parseString(xml);
    std::string out;
    describe(document, 0, out);
    return out;
}

// Works on a copy and returns it, for comparisons in which the order of the lines or requests is
// not what is tested.
std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// Returns a regular expression and not plain text: the dots are escaped and the time is a pattern.
// Literal text joined to it has to go through quoted().
std::string closing(int files, int viruses, int errors)
{
    return RULE + "\n" + std::to_string(files) + " Files scanned\\.\n" + std::to_string(viruses) +
           " Viruses found\\.\n" + std::to_string(errors) + " Errors\\.\n" + TIME_LINE;
}

} // namespace

// Scans one clean file, one infected file and one the server fails on, then takes the output apart
// into echo lines, summary and XML report and checks each part by itself.
TEST_F(ScanCommand, EchoSummaryAndXMLReportOfATree)
{
    support::StandInProcess& lumserver = server();
    mkdir("tree");
    mkdir("tree/sub");
    const std::string clean = file("tree/clean.txt");
    const std::string virus = file("tree/sub/eicar.com", support::testSignature());
    const std::string pipe = Dir + "/tree/sub/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);

    const ProcessResult result = lumclient({"-s", "-x", "scan:" + Dir + "/tree/*"});
    ASSERT_EQ(result.status, 0);
    const std::string infection = "standin: " + virus + ": EICAR-Test-File";
    const std::string failure = "ERROR: cannot read " + pipe;

    // The first RULE ends the echo lines and the XML declaration ends the summary; these two
    // positions cut the output into its three parts.
    const std::size_t summary = result.out.find(RULE);
    ASSERT_NE(summary, std::string::npos) << result.out;
    // The pipe was tried three times and its echo line shows the three replies one after another.
    // The summary below lists the failure once.
    EXPECT_EQ(sorted(lines(result.out.substr(0, summary))),
              sorted({clean + "\tOK", virus + "\t" + infection,
                      pipe + "\t" + failure + failure + failure}));

    const std::size_t xml = result.out.find("<?xml");
    ASSERT_NE(xml, std::string::npos);
    EXPECT_THAT(result.out.substr(summary, xml - summary),
                MatchesRegex(quoted(RULE + "\n" + virus + "\n\t" + infection + "\n" + RULE + "\n" +
                                    pipe + "\n" + failure + "\n") +
                             closing(3, 1, 1) + "\n"));

    const std::string report = result.out.substr(xml);
    ASSERT_EQ(report.back(), '\n');
    // The declaration has 43 characters and the root tag 11, each followed by a line end, which
    // makes 56.
    EXPECT_EQ(report.substr(0, 56),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<lumreport>\n");
    EXPECT_EQ(support::xmllint(Dir, report), "");
    // Only the infected file has an entry; the clean one and the failed one do not appear in the
    // XML report.
    EXPECT_EQ(xmlTree(report), "lumreport\n"
                               " scanreport\n"
                               "  filename=" +
                                   virus +
                                   "\n"
                                   "  result\n"
                                   "   engine=standin\n"
                                   "   file=" +
                                   virus +
                                   "\n"
                                   "   virus=EICAR-Test-File\n");
    // One request for each readable file and three for the pipe, five in all.
    EXPECT_EQ(
        sorted(lumserver.requests()),
        sorted({"scan:" + clean, "scan:" + virus, "scan:" + pipe, "scan:" + pipe, "scan:" + pipe}));
    EXPECT_EQ(result.err, "");
}

// Shows that -q removes the echo lines only, that -s and -x each add a part, and that the summary
// precedes the XML report whatever the order of the options.
TEST_F(ScanCommand, TheOptionsChooseWhatIsPrinted)
{
    server();
    const std::string a = file("a");
    const std::string echo = a + "\tOK\n";
    const std::string summary = closing(1, 0, 0) + "\n";
    const std::string xml = "<\\?xml version=\"1\\.0\" encoding=\"ISO-8859-1\"\\?>\n<lumreport>\n"
                            "</lumreport>\n\n";
    const struct
    {
        Args options;
        std::string out;
    } cases[] = {
        {{}, quoted(echo)},
        {{"-s"}, quoted(echo) + summary},
        {{"-x"}, quoted(echo) + xml},
        {{"-x", "-s"}, quoted(echo) + summary + xml},
        {{"-q"}, ""},
        {{"-q", "-s", "-x"}, summary + xml},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        Args args = c.options;
        args.push_back("scan:" + a);
        const ProcessResult result = lumclient(args);
        EXPECT_THAT(result.out, MatchesRegex(c.out));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
}

// By byte value B is 0x42, _ is 0x5f and a is 0x61. Sorting by the rules of a language would
// typically put a before B.
TEST_F(ScanCommand, MatchesAreScannedInByteOrder)
{
    support::StandInProcess& lumserver = server();
    mkdir("d");
    const std::string upper = file("d/B");
    const std::string lower = file("d/a");
    const std::string under = file("d/_");
    const ProcessResult result = lumclient({"scan:" + Dir + "/d/*"});
    EXPECT_EQ(result.out, upper + "\tOK\n" + under + "\tOK\n" + lower + "\tOK\n");
    EXPECT_EQ(lumserver.requests(), (Args{"scan:" + upper, "scan:" + under, "scan:" + lower}));
}

// The echo line shows the full path although the pattern was relative. b.bin does not match and
// must not appear.
TEST_F(ScanCommand, ARelativePatternIsTakenFromTheWorkingDirectory)
{
    server();
    mkdir("docs");
    const std::string a = file("docs/a.txt");
    file("docs/b.bin");
    ProcessOptions options;
    options.cwd = Dir;
    const ProcessResult result = lumclient({"scan:docs/*.txt"}, options);
    EXPECT_EQ(result.out, a + "\tOK\n");
}

// A pattern with no match gives an error line with its absolute form, while the summary still
// counts 0 errors and the exit status stays 0.
TEST_F(ScanCommand, APatternMatchingNothingIsNamedAndScansNothing)
{
    support::StandInProcess& lumserver = server();
    mkdir("srv");
    file("srv/data");
    ProcessOptions inDir;
    inDir.cwd = Dir;
    const std::string xml = "<\\?xml version=\"1\\.0\" encoding=\"ISO-8859-1\"\\?>\n<lumreport>\n"
                            "</lumreport>\n\n";
    // In the third case the trigger name is not part of the pattern shown, and without -s or -x
    // nothing is printed to standard output.
    const struct
    {
        std::string name;
        Args args;
        ProcessOptions options;
        std::string shown; // the pattern as made absolute
        std::string out;
    } cases[] = {
        {"a typo in the path",
         {"-s", "scan:" + Dir + "/srv/dat"},
         {},
         Dir + "/srv/dat",
         closing(0, 0, 0) + "\n"},
        {"under a missing directory",
         {"-s", "-x", "scan:" + Dir + "/missing/*"},
         {},
         Dir + "/missing/*",
         closing(0, 0, 0) + "\n" + xml},
        {"relative, with a trigger name", {"daily#scan:srv/*.txt"}, inDir, Dir + "/srv/*.txt", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ProcessResult result = lumclient(c.args, c.options);
        EXPECT_THAT(result.out, MatchesRegex(c.out));
        EXPECT_EQ(result.err, "Error: No match: " + c.shown + "\n");
        EXPECT_EQ(result.status, 0);
    }
    // One server serves all the cases, so this covers them together.
    EXPECT_TRUE(lumserver.requests().empty());
}

// Tries a link to a directory and a link to a file, both met in a tree, then the file link given
// by itself, and at last a directory link with a slash at its end. Only the last one is followed.
TEST_F(ScanCommand, LinksAreSkippedUnlessGivenWithATrailingSlash)
{
    support::StandInProcess& lumserver = server();
    mkdir("real");
    const std::string inside = file("real/f");
    mkdir("tree");
    const std::string plain = file("tree/plain");
    ASSERT_EQ(::symlink((Dir + "/real").c_str(), (Dir + "/tree/dirlink").c_str()), 0);
    ASSERT_EQ(::symlink(plain.c_str(), (Dir + "/tree/filelink").c_str()), 0);
    ASSERT_EQ(::symlink((Dir + "/real").c_str(), (Dir + "/top").c_str()), 0);

    EXPECT_EQ(lumclient({"scan:" + Dir + "/tree"}).out, plain + "\tOK\n");
    EXPECT_EQ(lumclient({"scan:" + Dir + "/tree/filelink"}).out, "");
    // The file is reported under the link's path and not under real, and the server is asked about
    // it by that path as well.
    EXPECT_EQ(lumclient({"scan:" + Dir + "/top/"}).out, Dir + "/top/f\tOK\n");
    EXPECT_EQ(lumserver.requests(), (Args{"scan:" + plain, "scan:" + Dir + "/top/f"}));
}

TEST_F(ScanCommand, AnUnreadableDirectoryIsNotedAndSkipped)
{
    // Root reads every directory: drop to an unprivileged user, reached over TCP because
    // the socket file is not writable for it.
    server("", "tcp");
    mkdir("tree");
    mkdir("tree/closed");
    file("tree/closed/hidden");
    const std::string open = file("tree/open");
    ::chmod((Dir + "/tree/closed").c_str(), 0);
    ProcessOptions options;
    // Any other user is refused by mode 0 already and needs no change of user.
    if (::geteuid() == 0)
        options.uid = 65534;
    const ProcessResult result = lumclient({"scan:" + Dir + "/tree"}, options);
    EXPECT_EQ(result.out, open + "\tOK\n");
    // The directory is noted on standard error, and the scan goes on to the readable file.
    EXPECT_EQ(result.err, "ScanClient: cannot read:" + Dir + "/tree/closed\n");
}

// Exactly "OK" is clean. A reply that begins with ERROR and an empty one are failures and are
// tried up to three times; anything else counts as a finding, even "OK" with a line end or the
// cut-off "ERR".
TEST_F(ScanCommand, RepliesAreSortedAndRetried)
{
    const std::string a = Dir + "/a";
    // The echo joins the replies of all attempts, so ERROR followed by OK shows as ERROROK, while
    // the summary goes by the last one. In the script a real TAB separates chunks and \t puts a
    // TAB into the reply; that TAB divides the reply into two findings, listed on a line each.
    const struct
    {
        std::string name;
        std::string script;
        std::string echo;
        std::string records; // what the summary lists before its closing block
        int viruses;
        int errors;
        std::size_t requests;
    } cases[] = {
        {"error three times", "scan:" + a + "\t0\treply\tERROR", "ERRORERRORERROR",
         RULE + "\n" + a + "\nERROR\n", 0, 1, 3},
        {"error then ok", "scan:" + a + "\t1\treply\tERROR\nscan:" + a + "\t0\treply\tOK",
         "ERROROK", "", 0, 0, 2},
        {"ok and a line end", "scan:" + a + "\t0\treply\tOK\\n", "OK\n",
         RULE + "\n" + a + "\n\tOK\n\n", 1, 0, 1},
        {"a short reply", "scan:" + a + "\t0\treply\tERR", "ERR", RULE + "\n" + a + "\n\tERR\n", 1,
         0, 1},
        {"chunks", "scan:" + a + "\t0\tchunks\t100\tE1: x: \tV1\\tE2: x: V2",
         "E1: x: V1\tE2: x: V2", RULE + "\n" + a + "\n\tE1: x: V1\n\tE2: x: V2\n", 1, 0, 1},
        {"no answer", "scan:" + a + "\t0\tclose", "", RULE + "\n" + a + "\nERROR: empty reply\n", 0,
         1, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new server for each case, so that its request count starts at zero.
        support::StandInProcess& lumserver = server(c.script);
        file("a");
        const ProcessResult result = lumclient({"-s", "scan:" + a});
        EXPECT_THAT(result.out, MatchesRegex(quoted(a + "\t" + c.echo + "\n" + c.records) +
                                             closing(1, c.viruses, c.errors) + "\n"));
        EXPECT_EQ(lumserver.requests().size(), c.requests);
        EXPECT_EQ(result.err, "");
    }
}

// The name before # goes to the server with each request but does not show up in the echo lines.
TEST_F(ScanCommand, ATriggerNameTagsEveryRequest)
{
    support::StandInProcess& lumserver = server();
    mkdir("d");
    const std::string a = file("d/a");
    const std::string b = file("d/b");
    const ProcessResult result = lumclient({"nightly#scan:" + Dir + "/d/*"});
    EXPECT_EQ(result.out, a + "\tOK\n" + b + "\tOK\n");
    EXPECT_EQ(lumserver.requests(), (Args{"nightly#scan:" + a, "nightly#scan:" + b}));
}

// No server is started here, so there is no socket file at the configured address. The first file
// is tried three times, then the client waits for the server and gives up.
TEST_F(ScanCommand, WithoutAServerTheScanWaitsForItThenEnds)
{
    mkdir("d");
    const std::string a = file("d/a");
    file("d/b");
    ProcessOptions options;
    // Shortens the wait, which would otherwise hold up the test.
    options.env["LUMCLIENT_SERVER_WAIT"] = "1";
    const ProcessResult result = lumclient({"-s", "scan:" + Dir + "/d"}, options);
    // The file it waited for is reported as failed; the scan asks about no further file.
    EXPECT_THAT(result.out, MatchesRegex("[^\t]*/d/[ab]\t\n" + quoted(RULE) +
                                         "\n[^\n]*/d/[ab]\nERROR\n" + closing(1, 0, 1) + "\n"));
    const std::string address = Dir + "/nobody.sock";
    const std::string refused =
        "sendRequest : SocketConnectingException : error while connecting " + address +
        " errno:2\n";
    // One line for each of the three attempts, then the notice of the wait and the error that ends
    // the scan. The second file adds no line.
    EXPECT_EQ(result.err, refused + refused + refused + "Waiting for the scan server at " +
                              address + ": No such file or directory\nError: No scan server at " +
                              address + ": No such file or directory\naborting.\n");
    EXPECT_EQ(result.status, 0);
    (void)a;
}

// Waiting helps when a server is about to start, but not when the address itself cannot work. The
// client must then stop after a single attempt, with one job as with sixteen.
TEST_F(ScanCommand, AnAddressThatCanNeverWorkEndsTheScanAtItsFirstFileAtOnce)
{
    const std::string host = "nosuchhost.invalid";
    addrinfo* found = nullptr;
    // Asks the resolver of this machine first. Without a working name service the answer can be
    // another one, and the message expected below would not fit.
    const int lookup = ::getaddrinfo(host.c_str(), nullptr, nullptr, &found);
    if (found != nullptr)
        ::freeaddrinfo(found);
    const struct
    {
        std::string name;
        std::string socket;
        std::string err;
        bool possible;
    } cases[] = {
        {"an empty address", "",
         "sendRequest : SocketConnectingException : error while connecting  errno:2\nError: No "
         "scan server at : No such file or directory\naborting.\n",
         true},
        // The attempt's own line keeps its errno; the last line gives the resolver's words.
        {"a host name that does not exist", host + ":3310",
         "sendRequest : SocketConnectingException : error while connecting " + host +
             ":3310 errno:113\nError: No scan server at " + host +
             ":3310: Name or service not known\naborting.\n",
         lookup == EAI_NONAME},
    };
    mkdir("d");
    file("d/a");
    file("d/b");
    for (const auto& c : cases)
        for (const std::string jobs : {"1", "16"})
        {
            SCOPED_TRACE(c.name + ", LUMCLIENT_JOBS=" + jobs);
            if (!c.possible)
            {
                // GTEST_SKIP would end the whole test; printing a note and going on skips this one
                // case only.
                std::cout << "[ SKIPPED  ] " << c.name << ": the resolver here does not say that "
                          << host << " has no name\n";
                continue;
            }
            writeConfig("[common]\nSocket=" + c.socket + "\n");
            ProcessOptions options;
            options.env["LUMCLIENT_JOBS"] = jobs;
            // Generous: the wait it must not make is 30 s.
            options.timeout = std::chrono::seconds(20);
            const auto start = std::chrono::steady_clock::now();
            const ProcessResult result = lumclient({"-s", "scan:" + Dir + "/d"}, options);
            // Ten seconds is well below the 30 s wait and also below the time limit of 20 s, so a
            // client that waits fails here in any case.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
            // One attempt, no retry and no wait.
            EXPECT_THAT(result.out,
                        MatchesRegex("[^\t]*/d/[ab]\t\n" + quoted(RULE) +
                                     "\n[^\n]*/d/[ab]\nERROR\n" + closing(1, 0, 1) + "\n"));
            EXPECT_EQ(result.err, c.err);
        }
}

// The three bytes EF BB BF stand before [common]. If they were taken as part of that line, the
// section and with it the server's address would not be found.
TEST_F(ScanCommand, AByteOrderMarkOpeningTheConfigurationIsIgnored)
{
    support::StandInProcess& lumserver = server();
    const std::string a = file("a");
    writeConfig("\xEF\xBB\xBF[common]\nSocket=" + lumserver.address() + "\n");
    const ProcessResult result = lumclient({"scan:" + a});
    EXPECT_EQ(result.out, a + "\tOK\n");
    EXPECT_EQ(result.err, "");
}

// Uses file names and replies that XML cannot hold as they are. Each report must first pass
// xmllint, then its tree shows what became of the difficult parts.
TEST_F(ScanCommand, TheXMLReportIsWellFormedForAnyNameOrReply)
{
    const std::string latin1 = Dir + "/caf\xe9";                         // not UTF-8
    const std::string utf8 = Dir + "/R\xc3\xa9sum\xc3\xa9 \xe2\x82\xac"; // Résumé €
    const std::string markup = Dir + "/a&b<c>\"'";
    const std::string control = Dir + "/bell\x07";
    support::StandInProcess& lumserver =
        server("scan:" + latin1 + "\t0\treply\tKind: packed\n" + "scan:" + utf8 +
               "\t0\treply\t1abc: x\\tVirus Name: y\n" + "scan:" + markup +
               "\t0\treply\t: empty\\tStamp: 1: 2: 3\n" + "scan:" + control +
               "\t0\treply\tE: f: v\\x01\n");
    for (const std::string& path : {latin1, utf8, markup, control})
        support::writeFile(path, "x");
    for (const std::string& path : {latin1, utf8, markup, control})
    {
        SCOPED_TRACE(path);
        const ProcessResult one = lumclient({"-q", "-x", "scan:" + path});
        ASSERT_EQ(one.status, 0);
        EXPECT_EQ(one.err, "");
        EXPECT_EQ(support::xmllint(Dir, one.out), "");
    }
    // The byte E9 alone is not valid UTF-8, so it is read as Latin-1 and comes back from the
    // parser as C3 A9. "Kind: packed" has two parts and gives one element.
    EXPECT_EQ(xmlTree(lumclient({"-q", "-x", "scan:" + latin1}).out),
              "lumreport\n scanreport\n  filename=" + Dir + "/caf\xc3\xa9\n  Kind=packed\n");
    // An element name may not begin with a digit or contain a blank: 1abc becomes _1abc and "Virus
    // Name" becomes Virus_Name.
    EXPECT_EQ(xmlTree(lumclient({"-q", "-x", "scan:" + utf8}).out),
              "lumreport\n scanreport\n  filename=" + utf8 + "\n  _1abc=x\n  Virus_Name=y\n");
    // An empty name becomes "_". A reply with more than three parts keeps the first as the
    // element's name and joins the rest without blanks, so "1: 2: 3" gives 1:2:3.
    EXPECT_EQ(xmlTree(lumclient({"-q", "-x", "scan:" + markup}).out),
              "lumreport\n scanreport\n  filename=" + markup + "\n  _=empty\n  Stamp=1:2:3\n");
    // XML 1.0 does not allow the control characters 07 and 01, so both turn into U+FFFD, the bytes
    // EF BF BD. A reply of exactly three parts becomes a result with engine, file and virus.
    EXPECT_EQ(xmlTree(lumclient({"-q", "-x", "scan:" + control}).out),
              "lumreport\n scanreport\n  filename=" + Dir +
                  "/bell\xef\xbf\xbd\n  result\n"
                  "   engine=E\n   file=f\n   virus=v\xef\xbf\xbd\n");
    EXPECT_FALSE(lumserver.requests().empty());
}

// Runs each script with one job and with eight and compares output, errors and requests. The run
// with one job is the reference, so any change in order, retries or counts caused by parallel work
// shows up.
TEST_F(ScanCommand, MoreJobsChangeNothingButThePace)
{
    // Nested directories over several matches, an infected file and a pipe the server cannot
    // read: the files in flight carry on from one match into the next.
    for (const std::string top : {"m1", "m2", "m3"})
    {
        mkdir(top);
        mkdir(top + "/sub");
        for (const std::string name : {"a", "b", "c"})
            file(top + "/" + name);
        file(top + "/sub/eicar", support::testSignature());
        file(top + "/sub/d");
    }
    ASSERT_EQ(::mkfifo((Dir + "/m2/pipe").c_str(), 0644), 0);
    // Writes one line of the script for a file below Dir; the rest is the number of uses, the
    // action and its arguments.
    const auto rule = [this](const std::string& name, const std::string& rest)
    { return "scan:" + Dir + "/" + name + "\t" + rest + "\n"; };
    // The last case holds back the reply for the first file while later ones are already answered,
    // so their results must wait for their turn in the output.
    const struct
    {
        std::string name;
        std::string kind;
        std::string script;
    } cases[] = {
        {"clean, infected and failed", "unix", ""},
        {"the same over TCP", "tcp", ""},
        {"ERROR, then OK", "unix",
         rule("m1/b", "1\treply\tERROR busy") + rule("m3/sub/d", "1\treply\tERROR")},
        {"three errors", "unix", rule("m2/c", "0\treply\tERROR: broken")},
        {"empty replies", "unix", rule("m3/a", "0\tclose") + rule("m1/c", "1\tclose")},
        {"chunked replies", "tcp",
         rule("m1/a", "0\tchunks\t5\tO\tK") + rule("m3/sub/d", "0\tchunks\t5\tstandin: \tx\t: V")},
        {"a reset", "unix", rule("m2/a", "1\treset\tpartial")},
        {"a slow first file and fast later ones", "unix", rule("m1/a", "0\tchunks\t300\tO\tK")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<ProcessResult> results;
        std::vector<std::vector<std::string>> requests;
        for (const std::string jobs : {"1", "8"})
        {
            // A server of its own for each run: rules with uses count from the start.
            support::StandInProcess& lumserver = server(c.script, c.kind);
            ProcessOptions options;
            options.env["LUMCLIENT_JOBS"] = jobs;
            ProcessResult result = lumclient({"-s", "-x", "scan:" + Dir + "/m*"}, options);
            ASSERT_FALSE(result.timedOut);
            result.out = withoutTime(result.out);
            results.push_back(result);
            // Files in flight reach the server in varying order, so only the set of requests is
            // compared. Sorting keeps duplicates, so the number of retries still has to agree.
            requests.push_back(sorted(lumserver.requests()));
        }
        EXPECT_EQ(results[1].out, results[0].out);
        EXPECT_EQ(results[1].err, results[0].err);
        EXPECT_EQ(requests[1], requests[0]);
        // Three directories with five files each, and the pipe.
        EXPECT_THAT(results[0].out, ::testing::HasSubstr("16 Files scanned.\n"));
    }
}

// Checks the job count from the server's side: the highest number of connections open at once must
// be exactly the number of jobs, neither more nor less.
TEST_F(ScanCommand, JobsKeepThatManyExchangesOpenAtOnce)
{
    const std::string tree = mkdir("tree");
    for (int i = 0; i < 8; ++i)
        file("tree/f" + std::to_string(i));
    // With eight files and eight workers neither the files nor the server limits the count, so a
    // peak of 1 or 4 can only come from the client.
    for (const auto& [jobs, peak] : {std::pair<std::string, std::size_t>{"1", 1}, {"4", 4}})
    {
        SCOPED_TRACE("LUMCLIENT_JOBS=" + jobs);
        // Eight workers, each scan held 300 ms: what the client keeps open, the server sees.
        support::StandInProcess& lumserver =
            server("", "unix", {"--workers", "8", "--delay", "300"});
        ProcessOptions options;
        options.env["LUMCLIENT_JOBS"] = jobs;
        const ProcessResult result = lumclient({"-q", "scan:" + tree}, options);
        EXPECT_EQ(result.err, "");
        // The server is stopped before its counts are read, so they cover the whole run.
        lumserver.stop();
        EXPECT_EQ(lumserver.peakConnections(), peak);
        EXPECT_EQ(lumserver.requestsReceived(), 8u);
    }
}
