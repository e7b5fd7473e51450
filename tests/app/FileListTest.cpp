// Lists of paths (--file-list, --null) and excluded directories (--exclude-dir): a list scans
// what the same paths given as patterns scan, one after the other, through one client.

#include "EndToEnd.h"

#include "support/Eventually.h"
#include "support/FileText.h"
#include "support/TestContent.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using Args = std::vector<std::string>;

namespace
{

// Used where several jobs make the order of requests free. Duplicates stay, so a path asked about
// twice still shows as a difference.
std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

/// The writing end of a named pipe, opened once its reader has opened it (without blocking, so
/// that a reader that never comes cannot hang the test), writes blocking; -1 when none came.
int writerOf(const std::string& fifo)
{
    int fd = -1;
    if (!support::eventually(
            [&]
            {
                // Opening a named pipe for writing without blocking fails with ENXIO while nobody
                // has it open for reading, so each failed attempt means that the client has not
                // come yet, and eventually tries again.
                fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                return fd >= 0;
            }))
        return -1;
    ::fcntl(fd, F_SETFL, 0);
    return fd;
}

/// What one run left, with the requests it made.
struct Ran
{
    std::string out;
    std::string err;
    // Stays -1 in a Ran that a test adds up from several runs, where no single exit status
    // applies.
    int status = -1;
    std::vector<std::string> requests;
};

} // namespace

// Each test runs the lumclient program against a server of its own and a small tree under Dir/t.
// The tests judge a run by its two output streams, its exit status and the requests the server
// received.
class FileList : public EndToEnd
{
protected:
    // The base class goes first, since the server and the tree are built on what it sets up, and a
    // directory is made before what lies in it. The odd names hold what a list reader could trip
    // over: a blank, a tab, a line feed and bytes that are not UTF-8.
    void SetUp() override
    {
        EndToEnd::SetUp();
        server();
        mkdir("t");
        mkdir("t/dir");
        mkdir("t/dir/sub");
        file("t/dir/one");
        file("t/dir/sub/two");
        file("t/plain");
        file("t/with blank");
        file("t/tab\there");
        file("t/lf\nname");
        file("t/latin\xe9\xff");
        file("t/virus", support::testSignature());
    }

    // Only joins the text and looks nothing up, so it also serves for paths that must not exist.
    std::string at(const std::string& name) const { return Dir + "/t/" + name; }

    /// Runs lumclient with LUMCLIENT_STATUS=1 and keeps the requests it made.
    Ran run(const Args& args, ProcessOptions options = {})
    {
        // The server keeps the requests of all runs in a test. The count taken before the start
        // marks where this run's own begin, which holds only while no other client is talking to
        // the server.
        const std::size_t before = Server->requests().size();
        // emplace leaves a value the caller has already set. With this variable the tests expect 0
        // when all went well, 1 when a virus was found, even if a path was missing too, and 2 for
        // errors alone.
        options.env.emplace("LUMCLIENT_STATUS", "1");
        const ProcessResult result = lumclient(args, options);
        EXPECT_FALSE(result.timedOut);
        const std::vector<std::string> all = Server->requests();
        return {result.out, result.err, result.status,
                std::vector<std::string>(all.begin() + static_cast<long>(before), all.end())};
    }

    // The current directory is Dir, so "t/plain" in a list or an option names the same file as
    // at("plain"). The tests use "1" to have requests in a fixed order and "16" to have many in
    // flight.
    ProcessOptions jobs(const std::string& n)
    {
        ProcessOptions options;
        options.env["LUMCLIENT_JOBS"] = n;
        options.cwd = Dir;
        return options;
    }

    // Every call writes the same file, so a second list replaces the first. A test that needs
    // several at once gives them names of their own through file.
    std::string list(const std::string& content) { return file("list", content); }
};

TEST_F(FileList, AListScansWhatItsPathsAsPatternsScanInItsOrder)
{
    const std::string missing = at("missing");
    const struct
    {
        const char* what;
        std::string content;
        Args options;
        /// The paths as patterns, each scanned by a run of its own.
        Args patterns;
        bool onStandardInput;
        // The status of the one run over the whole list. It is written out because the runs of the
        // single patterns each end with their own: clean, missing and infected files together give
        // 1.
        int status;
    } cases[] = {
        {"lines, blanks and bytes outside UTF-8",
         at("plain") + "\n" + at("with blank") + "\n" + at("tab\there") + "\n" +
             at("latin\xe9\xff") + "\n",
         {},
         {at("plain"), at("with blank"), at("tab\there"), at("latin\xe9\xff")},
         false,
         0},
        {"NUL-ended names, one holding a line feed",
         at("lf\nname") + '\0' + at("tab\there") + '\0' + at("plain") + '\0',
         {"-0"},
         {at("lf\nname"), at("tab\there"), at("plain")},
         false,
         0},
        {"a directory is walked, empty lines skipped, no last line end",
         "\n" + at("dir") + "\n\n" + at("plain"),
         {},
         {at("dir"), at("plain")},
         false,
         0},
        {"a missing path is said and the scan goes on",
         at("plain") + "\n" + missing + "\n" + at("virus") + "\n",
         {},
         {at("plain"), missing, at("virus")},
         false,
         1},
        {"only a missing path", missing + "\n", {}, {missing}, false, 2},
        {"a CR is part of the name", at("plain") + "\r\n", {}, {at("plain") + "\r"}, false, 2},
        {"relative paths, after the current directory",
         "t/plain\nt/dir\n",
         {},
         {"t/plain", "t/dir"},
         false,
         0},
        {"standard input",
         at("virus") + '\0' + at("dir") + '\0',
         {"-0"},
         {at("virus"), at("dir")},
         true,
         1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = list(c.content);
        // What the list should give is not spelled out but measured: one run for each pattern,
        // with output, errors and requests appended in the order of the list. The list's single
        // run must equal that sum byte for byte.
        Ran expected;
        for (const std::string& pattern : c.patterns)
        {
            const Ran one = run({"scan:" + pattern}, jobs("1"));
            expected.out += one.out;
            expected.err += one.err;
            expected.requests.insert(expected.requests.end(), one.requests.begin(),
                                     one.requests.end());
        }
        Args args = c.options;
        // On standard input the list is named "-", and the same file is then attached as the input
        // of both runs below.
        args.insert(args.end(), {"--file-list", c.onStandardInput ? "-" : path});
        ProcessOptions single = jobs("1");
        ProcessOptions many = jobs("16");
        if (c.onStandardInput)
            single.in = many.in = path;
        const Ran listed = run(args, single);
        if (!c.patterns.empty())
        {
            EXPECT_EQ(listed.out, expected.out);
            EXPECT_EQ(listed.err, expected.err);
            EXPECT_EQ(listed.requests, expected.requests);
        }
        EXPECT_EQ(listed.status, c.status);
        // With 16 jobs the requests may reach the server in another order, so they are compared
        // sorted. The output and the errors must still come in the order of the list, exactly as
        // with one job.
        const Ran inFlight = run(args, many);
        EXPECT_EQ(inFlight.out, listed.out);
        EXPECT_EQ(inFlight.err, listed.err);
        EXPECT_EQ(sorted(inFlight.requests), sorted(listed.requests));
        EXPECT_EQ(inFlight.status, listed.status);
    }
}

TEST_F(FileList, TheSummaryAndTheReportAddUpAsForOnePattern)
{
    // The pattern's matches, sorted: the same paths in the same order.
    const std::string content =
        at("dir") + "\n" + at("plain") + "\n" + at("virus") + "\n" + at("with blank") + "\n";
    const std::string path = list(content);
    // The glob takes the names starting with d, p, v or w: dir, plain, virus and "with blank". The
    // names starting with l or t stay out, and so they are not in the list either.
    const Ran pattern = run({"-s", "-x", "scan:" + Dir + "/t/[dpvw]*"}, jobs("1"));
    // Five requests for four matches, because dir is walked and brings dir/one and dir/sub/two.
    // The check makes sure that the pattern run is a sound measure before the lists are held
    // against it.
    ASSERT_EQ(pattern.requests.size(), 5u);
    for (const char* n : {"1", "16"})
    {
        SCOPED_TRACE(n);
        const Ran listed = run({"-s", "-x", "-f", path}, jobs(n));
        // The time taken differs from run to run, so it is taken out of both texts before they are
        // compared.
        EXPECT_EQ(withoutTime(listed.out), withoutTime(pattern.out));
        EXPECT_EQ(listed.err, "");
        EXPECT_EQ(sorted(listed.requests), sorted(pattern.requests));
        EXPECT_EQ(listed.status, 1);
    }
    // An empty list scans nothing, and that is no failure: a watcher may have seen no change.
    const Ran empty = run({"-s", "-f", list("")}, jobs("1"));
    EXPECT_EQ(withoutTime(empty.out),
              RULE + "\n0 Files scanned.\n0 Viruses found.\n0 Errors.\nin TIME\n\n");
    EXPECT_EQ(empty.err, "");
    EXPECT_EQ(empty.status, 0);
    EXPECT_TRUE(empty.requests.empty());
}

TEST_F(FileList, ATriggerNameComesFromAScanCommandWithoutAPattern)
{
    const std::string path = list(at("plain") + "\n" + at("dir") + "\n");
    // The command ends at its colon, and each path found is put behind it, also those from walking
    // a directory. The trigger name shows in the requests but not in the echo, which is the same
    // as for a plain scan.
    const Ran listed = run({"-f", path, "mail#scan:"}, jobs("1"));
    EXPECT_EQ(listed.requests, (Args{"mail#scan:" + at("plain"), "mail#scan:" + at("dir/one"),
                                     "mail#scan:" + at("dir/sub/two")}));
    EXPECT_EQ(listed.out,
              at("plain") + "\tOK\n" + at("dir/one") + "\tOK\n" + at("dir/sub/two") + "\tOK\n");
    // A bare scan: may also stand before the option. It asks just what a list without a command
    // asks, with no trigger name.
    const Ran plain = run({"scan:", "-f", path}, jobs("1"));
    EXPECT_EQ(plain.out, listed.out);
    EXPECT_EQ(plain.requests,
              (Args{"scan:" + at("plain"), "scan:" + at("dir/one"), "scan:" + at("dir/sub/two")}));
}

TEST_F(FileList, ListsThatCannotBeScannedEndTheCommandBeforeAnythingIsAsked)
{
    const std::string path = list(at("plain") + "\n");
    // Three kinds of refusal: options and commands that do not go together, lists that cannot be
    // opened, and options given wrongly. A trigger command is refused too as soon as it has a
    // pattern, since the paths must come from one place only.
    const struct
    {
        Args args;
        // Only the first line of the error; the closing "aborting." is the same for each case and
        // is added in the comparison.
        std::string err;
    } cases[] = {
        {{"-f", path, "scan:" + at("plain")},
         "Error: Invalid argument: --file-list with the command scan:" + at("plain") + "\n"},
        {{"-f", path, "mail#scan:/srv"},
         "Error: Invalid argument: --file-list with the command mail#scan:/srv\n"},
        {{"-f", path, "version"},
         "Error: Invalid argument: --file-list with the command version\n"},
        {{"-0", "scan:" + at("plain")}, "Error: Invalid argument: --null without --file-list\n"},
        {{"-f", at("none")},
         "Error: Cannot open file: " + at("none") + ": No such file or directory\n"},
        {{"-f", at("dir")}, "Error: Cannot open file: " + at("dir") + ": Is a directory\n"},
        {{"-f", ""}, "Error: Invalid argument: --file-list with an empty path\n"},
        {{"-f", path, "--exclude-dir", ""},
         "Error: Invalid argument: --exclude-dir with an empty path\n"},
        {{"-f", path, "-f", path}, "Error: Option must not be given more than once: file-list\n"},
        {{"--file-list"}, "Error: Missing option argument: file-list requires FILE\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Ran result = run(c.args, jobs("1"));
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err + "aborting.\n");
        EXPECT_EQ(result.status, 2);
        // The list is opened before the first request, so even a path that does not exist leaves
        // no trace at the server. A NUL inside a list is different: it is found while reading,
        // after earlier entries have been asked about.
        EXPECT_TRUE(result.requests.empty());
    }
}

TEST_F(FileList, AMissingNameIsShownOnOneLineOnATerminal)
{
    const std::string missing = at("gone\n\x1b[2Jx\t");
    // The name holds a line feed, so the list must be NUL-ended and read with -0; as lines it
    // would be two entries.
    const std::string path = list(missing + '\0');
    ProcessOptions terminal = jobs("1");
    terminal.err = support::ChildProcess::Output::terminal();
    terminal.env["LUMCLIENT_PROGRESS"] = "0";
    const Ran shown = run({"-0", "-f", path}, terminal);
    // On a terminal the line feed, the escape byte and the tab are shown as text. Written raw, the
    // escape sequence would clear the screen and the line feed would split the message in two.
    EXPECT_EQ(shown.err, "Error: No match: " + at("gone\\n\\x1b[2Jx\\t") + "\n");
    // Elsewhere every byte stays, as in the echo.
    const Ran plain = run({"-0", "-f", path}, jobs("1"));
    EXPECT_EQ(plain.err, "Error: No match: " + missing + "\n");
}

TEST_F(FileList, ExcludedDirectoriesAreMatchedByTheirTextAsTheWalkReachesThem)
{
    mkdir("t/dir/skip");
    mkdir("t/dir/sub/skip");
    file("t/dir/skip/s");
    file("t/dir/sub/skip/d");
    mkdir("t/cache");
    // An infected file, so that an exclusion that fails cannot go unnoticed: scanning it would add
    // an echo line and turn the exit status from 0 to 1.
    file("t/cache/hit", support::testSignature());
    const std::string pattern = "scan:" + at("dir");
    const std::string one = at("dir/one") + "\tOK\n";
    const std::string two = at("dir/sub/two") + "\tOK\n";
    const std::string s = at("dir/skip/s") + "\tOK\n";
    const std::string d = at("dir/sub/skip/d") + "\tOK\n";
    // The notice ends the directory with a slash, whether or not the option was given with one.
    const std::string skip = "Excluding Dir: " + at("dir/skip/") + "\n";
    const std::string subSkip = "Excluding Dir: " + at("dir/sub/skip/") + "\n";
    // All lists of this table are written before the first case runs, which is why they have
    // different file names. Sharing one name would leave every case with the content written last.
    const struct
    {
        Args args;
        // A set, because the walk follows the order in which the system lists a directory, and
        // that is not fixed.
        std::set<std::string> echo;
        /// The notices, in the order of the directories' listings.
        std::string err;
    } cases[] = {
        {{"--exclude-dir", at("dir/skip"), pattern}, {one, two, d}, skip},
        {{"--exclude-dir", at("dir/skip/"), pattern}, {one, two, d}, skip},
        // Relative to the current directory, repeated, and for the start of the walk too.
        {{"--exclude-dir", "t/dir/skip", "--exclude-dir", at("dir/sub/skip"), pattern},
         {one, two},
         skip + subSkip},
        {{"--exclude-dir", at("dir"), pattern}, {}, "Excluding Dir: " + at("dir/") + "\n"},
        // The text is compared as it is: no "." or doubled "/" is resolved.
        {{"--exclude-dir", Dir + "/t/dir//skip", "--exclude-dir", Dir + "/t/./dir/sub/skip",
          pattern},
         {one, two, s, d},
         ""},
        // A name is no prefix: skip excludes nothing of skipped.
        {{"--exclude-dir", at("dir/ski"), pattern}, {one, two, s, d}, ""},
        // Lists are walked past the same exclusions.
        {{"--exclude-dir", at("dir/sub/skip"), "-f", list(at("dir/sub") + "\n")}, {two}, subSkip},
        // A listed path below one is skipped as the walk skips the directory, told once.
        {{"--exclude-dir", at("dir/skip"), "-f",
          file("below", at("dir/skip/s") + "\n" + at("dir/one") + "\n" + at("dir/skip") + "\n" +
                            at("dir/skip/s") + "\n")},
         {one},
         skip},
        // So is a pattern's match, however far above it the excluded directory is.
        {{"--exclude-dir", at("dir/skip"), "scan:" + at("dir/skip/*")}, {}, skip},
        {{"--exclude-dir", at("dir"), "scan:" + at("dir/sub/*")},
         {},
         "Excluding Dir: " + at("dir/") + "\n"},
        // The nightly job: what find lists below the cache is neither asked about nor moved.
        {{"-0", "--exclude-dir", at("cache"), "--move", Dir + "/quarantine", "-f",
          file("nightly", at("cache/hit") + '\0' + at("dir/one") + '\0')},
         {one},
         "Excluding Dir: " + at("cache/") + "\n"},
        // By the text of the path as given, as for the walk's own.
        {{"--exclude-dir", at("dir/skip"), "-f", file("doubled", Dir + "/t/dir//skip/s\n")},
         {Dir + "/t/dir//skip/s\tOK\n"},
         ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Ran single = run(c.args, jobs("1"));
        std::vector<std::string> echo = lines(single.out);
        for (std::string& line : echo)
            line += "\n";
        EXPECT_EQ(std::set<std::string>(echo.begin(), echo.end()), c.echo);
        // The set above would hide a line that came twice; comparing the counts shows it.
        EXPECT_EQ(echo.size(), c.echo.size());
        // The notices are sorted on both sides, as the order of the listings may put dir/sub/skip
        // before dir/skip.
        EXPECT_EQ(sorted(lines(single.err)), sorted(lines(c.err)));
        // Leaving something out by exclusion is no error, even when nothing at all remains to
        // scan.
        EXPECT_EQ(single.status, 0);
        const Ran many = run(c.args, jobs("16"));
        // Compared unsorted: the tree has not changed between the two runs, so both walk it in the
        // same order, and the number of jobs must not show in the output.
        EXPECT_EQ(many.out, single.out);
        EXPECT_EQ(many.err, single.err);
        EXPECT_EQ(sorted(many.requests), sorted(single.requests));
    }
}

TEST_F(FileList, AListIsScannedAsItIsRead)
{
    // A writer that waits for the first file's request before it gives the second path: a
    // client that read the whole list first would never ask.
    const std::string fifo = Dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A plain bool is enough, as the writer thread alone sets it and the test reads it only after
    // join.
    bool askedBeforeTheEnd = false;
    // A thread of its own, because run returns only when the client has ended, and the client ends
    // only when the list does.
    std::thread writer(
        [&]
        {
            // Taken before the pipe is opened, when the client has no path yet and cannot have
            // asked anything. Any request above this count is therefore the one for the first
            // file.
            const std::size_t before = Server->requests().size();
            const int fd = writerOf(fifo);
            if (fd < 0)
                return;
            const std::string first = at("plain") + "\n";
            const std::string second = at("virus") + "\n";
            // If the request does not come in time, the flag stays false, but the second path is
            // still written and the pipe closed. The client then reaches the end of its list, and
            // the test fails without hanging.
            if (::write(fd, first.data(), first.size()) == static_cast<ssize_t>(first.size()))
                askedBeforeTheEnd =
                    support::eventually([&] { return Server->requests().size() > before; });
            if (::write(fd, second.data(), second.size()) < 0)
                askedBeforeTheEnd = false;
            ::close(fd);
        });
    const Ran listed = run({"-f", fifo}, jobs("1"));
    writer.join();
    EXPECT_TRUE(askedBeforeTheEnd);
    // With one job the order is fixed, so the second path, given late, must come last.
    EXPECT_EQ(listed.requests, (Args{"scan:" + at("plain"), "scan:" + at("virus")}));
    EXPECT_EQ(listed.status, 1);
}

TEST_F(FileList, AMissingPathIsSaidAfterTheFilesListedBeforeIt)
{
    // Files still in flight when the missing path is read: one terminal shows both streams.
    server("", "unix", {"--delay", "50"});
    // The missing path needs no request and is known at once, while the two files before it are
    // still waiting for their delayed answers. With 16 jobs its error would overtake their echo
    // lines if it were written straight away.
    const std::string missing = at("missing");
    const std::string path =
        list(at("plain") + "\n" + at("with blank") + "\n" + missing + "\n" + at("virus") + "\n");
    const std::string infection = "standin: " + at("virus") + ": EICAR-Test-File";
    const std::string expected = at("plain") + "\tOK\n" + at("with blank") + "\tOK\n" +
                                 "Error: No match: " + missing + "\n" + at("virus") + "\t" +
                                 infection + "\n";
    for (const char* n : {"1", "16"})
    {
        SCOPED_TRACE(n);
        ProcessOptions terminal = jobs(n);
        // Both streams go to one terminal, so their order towards each other can be seen. The
        // whole text is then found in err, echo lines and the error alike.
        terminal.err = terminal.out = support::ChildProcess::Output::terminal();
        terminal.env["LUMCLIENT_PROGRESS"] = "0";
        const Ran shown = run({"-f", path}, terminal);
        EXPECT_EQ(shown.err, expected);
        EXPECT_EQ(shown.status, 1);
    }
}

TEST_F(FileList, ANulInAListOfLinesEndsTheScanAfterWhatCameBefore)
{
    const std::string nul(1, '\0');
    const std::string message = ": use -0 for a list that find -print0 writes\naborting.\n";
    const struct
    {
        const char* what;
        /// The entries before the one with the NUL, that entry, and what follows.
        std::string before;
        std::string entry;
        std::string after;
        Args options;
        bool onStandardInput;
        std::string number;
    } cases[] = {
        {"find -print0 read as lines",
         "",
         at("plain") + nul + at("virus") + nul,
         "",
         {},
         false,
         "1"},
        {"empty entries count, the summary comes first",
         at("plain") + "\n\n" + at("dir") + "\n",
         at("with blank") + nul + "x",
         "\n" + at("virus") + "\n",
         {"-s"},
         false,
         "4"},
        {"standard input",
         at("virus") + "\n",
         nul + "\n",
         at("plain") + "\n",
         {"-s", "-x"},
         true,
         "2"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string whole = file("whole", c.before + c.entry + c.after);
        // Two names, since both files are in use during the same case.
        const std::string before = file("before", c.before);
        Args args = c.options;
        args.insert(args.end(), {"-f", c.onStandardInput ? "-" : whole});
        Args beforeArgs = c.options;
        beforeArgs.insert(beforeArgs.end(), {"-f", before});
        // The run over the good part gives the measure: the broken list must print the same,
        // summary included, and make the same requests. Only the NUL message is added at the end
        // of the errors.
        const Ran expected = run(beforeArgs, jobs("1"));
        for (const char* n : {"1", "16"})
        {
            SCOPED_TRACE(n);
            ProcessOptions options = jobs(n);
            if (c.onStandardInput)
                options.in = whole;
            const Ran listed = run(args, options);
            EXPECT_EQ(withoutTime(listed.out), withoutTime(expected.out));
            // The message names the list as it was given, so standard input appears as "-" and not
            // as the file behind it.
            EXPECT_EQ(listed.err, expected.err + "Error: a NUL byte in list entry " + c.number +
                                      " of " + (c.onStandardInput ? "-" : whole) + message);
            EXPECT_EQ(sorted(listed.requests), sorted(expected.requests));
            // An infection found before the bad entry keeps the status at 1, as in the third case,
            // where virus is the first entry. In the other two the good part ends with 0, and the
            // NUL makes it 2.
            EXPECT_EQ(listed.status, expected.status == 1 ? 1 : 2);
        }
    }
}

TEST_F(FileList, FilesAnsweredWhileTheListIsSilentAreReportedMeanwhile)
{
    // The second entry is written only once the first file's echo line has been read: a
    // client that waited for the next entry before it reported would show nothing.
    const std::string fifo = Dir + "/slow";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string first = at("plain") + "\tOK\n";
    const std::string second = at("virus") + "\tstandin: " + at("virus") + ": EICAR-Test-File\n";
    for (const char* n : {"1", "16"})
    {
        SCOPED_TRACE(n);
        ProcessOptions options = jobs(n);
        // The child is started directly and not through run, because the test has to act while it
        // is still running. So the configuration is passed here, and LUMCLIENT_STATUS is not set.
        options.env["LUMCLIENT_CONFIG"] = Config;
        support::ChildProcess child({LUMCLIENT_BIN, "-f", fifo}, options);
        int fd = writerOf(fifo);
        ASSERT_GE(fd, 0);
        const std::string entries[] = {at("plain") + "\n", at("virus") + "\n"};
        EXPECT_EQ(::write(fd, entries[0].data(), entries[0].size()),
                  static_cast<ssize_t>(entries[0].size()));
        bool echoedFirst = false;
        // Can be called twice: the first call closes the pipe and sets fd to -1, and a later one
        // then does nothing. Closing matters as much as writing, for the client waits for more
        // entries until the pipe ends.
        const auto writeTheRest = [&]
        {
            if (fd < 0)
                return;
            if (::write(fd, entries[1].data(), entries[1].size()) < 0)
                ADD_FAILURE() << "the list's reader went away";
            ::close(fd);
            fd = -1;
        };
        child.readOutput(std::chrono::steady_clock::now() + std::chrono::seconds(30),
                         [&]
                         {
                             // The output must be exactly the first line. Since the second path
                             // has not been written yet, the client can only have reported the
                             // first file while its list was silent.
                             if (fd >= 0 && child.out() == first)
                             {
                                 echoedFirst = true;
                                 writeTheRest();
                             }
                         });
        // Does nothing when the echo came in time. Otherwise it writes the second path and closes
        // the pipe after all, so that the client can finish and the test fails at echoedFirst
        // instead of hanging.
        writeTheRest();
        child.readOutput(std::chrono::steady_clock::now() + std::chrono::seconds(30));
        EXPECT_TRUE(echoedFirst);
        EXPECT_EQ(child.out(), first + second);
        EXPECT_EQ(child.err(), "");
        // The status is 0 although virus was found, since this run does not set LUMCLIENT_STATUS
        // as run does.
        EXPECT_EQ(child.wait(std::chrono::seconds(30)), std::optional<int>(0));
    }
}

TEST_F(FileList, AFailedEchoEndsTheScanWhileTheListIsSilent)
{
    // The writer keeps the list open and says nothing more: the scan must end by itself.
    const std::string fifo = Dir + "/silent";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const char* n : {"1", "16"})
    {
        SCOPED_TRACE(n);
        ProcessOptions options = jobs(n);
        options.env["LUMCLIENT_CONFIG"] = Config;
        // Every write to /dev/full fails with "No space left on device", so the echo of the first
        // file is what breaks.
        options.out = support::ChildProcess::Output::file("/dev/full");
        support::ChildProcess child({LUMCLIENT_BIN, "-f", fifo}, options);
        // Kept open until the client's output has ended. Closing it earlier would end the list,
        // and the client could then stop for that reason instead of the failed write.
        const int fd = writerOf(fifo);
        ASSERT_GE(fd, 0);
        const std::string entry = at("plain") + "\n";
        EXPECT_EQ(::write(fd, entry.data(), entry.size()), static_cast<ssize_t>(entry.size()));
        // True here means that the output ended before the 30 seconds were over. A client stuck
        // waiting for its next entry would run into that limit, with one job as with 16.
        EXPECT_TRUE(child.readOutput(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
        ::close(fd);
        EXPECT_EQ(child.err(), "Error: Cannot write file: standard output: No space left on "
                               "device\naborting.\n");
        // Even the aborted scan ends with 0 here, as LUMCLIENT_STATUS is not set; the failure is
        // told by the error text alone.
        EXPECT_EQ(child.wait(std::chrono::seconds(30)), std::optional<int>(0));
    }
}
