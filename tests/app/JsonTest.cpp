// --json FILE: the records a log pipeline reads, checked against the echo, the summary and the
// requests the stand-in received; --one-file-system, in a mount namespace of the test's own.

#include "EndToEnd.h"
#include "JsonRecords.h"
#include "QuarantineFixture.h"

#include "support/FileText.h"
#include "support/TestContent.h"

#include <algorithm>
#include <csignal>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

using Json = EndToEnd;
using Args = std::vector<std::string>;
using support::readFile;

namespace
{

// Gives "kind path" in one string, so a list of notices can be compared in a single expectation.
// The path goes through text, which also takes the base64 form.
std::string kindAndPath(const Poco::JSON::Object& record)
{
    return record.getValue<std::string>("kind") + " " + JsonRecords::text(record, "path");
}

std::vector<std::string> notices(const JsonRecords& records)
{
    std::vector<std::string> told;
    for (const Poco::JSON::Object::Ptr& record : records.of("notice"))
        told.push_back(kindAndPath(*record));
    return told;
}

/// The first record, which names the format, and the last, which closes it.
void expectFramed(const JsonRecords& records)
{
    // Guards front and back below, and makes the first and last records two different ones. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_GE(records.all().size(), 2u);
    const Poco::JSON::Object& first = *records.all().front();
    EXPECT_EQ(first.getValue<std::string>("type"), "lumclient-json");
    EXPECT_EQ(first.getValue<int>("version"), 1);
    EXPECT_EQ(records.all().back()->getValue<std::string>("type"), "end");
    // Together with the check of the last record, this rules out an earlier end record in the
    // middle.
    EXPECT_EQ(records.of("end").size(), 1u);
}

} // namespace

// Runs one scan with one job and with sixteen, and checks each run's records against three other
// witnesses: the echo, the summary and the server's own list of requests. The tree gives one clean
// file, one infected and one failed, beside an excluded directory and a path that does not exist.
TEST_F(Json, RecordsTellTheScanAsTheEchoTheSummaryAndTheRequestsDoAtOneJobOrSixteen)
{
    mkdir("tree");
    mkdir("tree/skip");
    file("tree/a");
    const std::string virus = file("tree/b", support::testSignature());
    const std::string broken = file("tree/c");
    file("tree/skip/d");
    support::StandInProcess& lumserver = server("scan:" + broken + "\t0\treply\tERROR: broken");
    const std::string list = file("list", Dir + "/tree\n" + Dir + "/missing\n");
    std::vector<std::string> runs;
    for (const std::string jobs : {"1", "16"})
    {
        SCOPED_TRACE("LUMCLIENT_JOBS=" + jobs);
        const std::string out = Dir + "/records-" + jobs;
        ProcessOptions options;
        options.env["LUMCLIENT_JOBS"] = jobs;
        // The server lives through both runs and its list of requests keeps growing, so the run's
        // own requests are those from this index on.
        const std::size_t asked = lumserver.requests().size();
        const ProcessResult result = lumclient(
            {"-s", "--exclude-dir", Dir + "/tree/skip", "--json", out, "-f", list}, options);
        EXPECT_EQ(result.status, 0);
        const JsonRecords records(readFile(out));
        expectFramed(records);
        // The echo, then the summary of the same counts.
        const std::string echo = records.echo();
        // Compares only the front of the output, because -s puts the summary after the echo.
        // ASSERT stops here, as the later checks would add little once the echo differs.
        ASSERT_EQ(result.out.substr(0, echo.size()), echo);
        const Poco::JSON::Object& end = *records.of("end").front();
        // The files are a, b and c. The one under tree/skip is excluded, and the missing path
        // matches nothing, so neither counts.
        EXPECT_EQ(end.getValue<int>("files"), 3);
        EXPECT_EQ(end.getValue<int>("infected"), 1);
        EXPECT_EQ(end.getValue<int>("failed"), 1);
        EXPECT_THAT(result.out, ::testing::HasSubstr("\n3 Files scanned.\n1 Viruses found.\n"
                                                     "1 Errors.\n"));
        // LUMCLIENT_STATUS=1 would give 1: an infection outranks the failures.
        EXPECT_EQ(end.getValue<int>("status"), 1);
        EXPECT_FALSE(end.getValue<bool>("stopped"));
        // The order is fixed too: the excluded directory lies under the first line of the list,
        // the missing path is the second.
        EXPECT_EQ(notices(records), (std::vector<std::string>{"excluded " + Dir + "/tree/skip/",
                                                              "no-match " + Dir + "/missing"}));
        // Each file's attempts are the requests the server received for it.
        const std::vector<std::string> requests = lumserver.requests();
        // Counting starts at the index taken before the run. Without that offset the second run
        // would count the first run's requests as well.
        for (const Poco::JSON::Object::Ptr& record : records.of("file"))
        {
            const std::string request = "scan:" + JsonRecords::text(*record, "path");
            EXPECT_EQ(
                record->getValue<long>("attempts"),
                std::count(requests.begin() + static_cast<long>(asked), requests.end(), request))
                << request;
            const std::string verdict = record->getValue<std::string>("verdict");
            EXPECT_EQ(verdict, request == "scan:" + virus    ? "infected"
                               : request == "scan:" + broken ? "failed"
                                                             : "clean");
            // Only the infected file has a detection; the failed one still carries the array, with
            // nothing in it.
            EXPECT_EQ(record->getArray("detections")->size(), verdict == "infected" ? 1u : 0u);
        }
        // The times differ from run to run, so they are dropped before the lines are joined. What
        // remains must be equal to the byte, the order of the records included, whatever the
        // number of jobs.
        const std::vector<std::string> told = records.withoutTimes();
        runs.push_back(std::accumulate(told.begin(), told.end(), std::string()));
    }
    EXPECT_EQ(runs[0], runs[1]);
}

// Puts awkward bytes into file names and replies and checks that the JSON stays plain ASCII, that
// a strict parser takes it, and that decoding gives back the bytes of the echo. It also pins which
// fields turn to base64: those that are not valid UTF-8, and no others.
TEST_F(Json, NamesAndRepliesThatAreNotUtf8ComeBackWholeFromBase64)
{
    if (const std::string missing = JsonRecords::strictUnavailable(); !missing.empty())
        GTEST_SKIP() << "no strict reader of JSON: " << missing;
    mkdir("tree");
    // The byte e9 opens a three-byte sequence in UTF-8, and nothing follows it here, so this name
    // is not valid UTF-8.
    const std::string latin = file("tree/caf\xe9");
    // Valid UTF-8 with what a naive writer breaks a line or a string with.
    const std::string tricky = file("tree/t\x01\x1f\x7f \xe2\x80\xa8\xe2\x80\xa9 \"\\\xc3\xa9");
    const std::string odd = file("tree/reply");
    const std::string fine = file("tree/utf8");
    server("scan:" + odd + "\t0\treply\tE: \\xfe\\xff \\xed\\xa0\\x80\\tX\n" + "scan:" + fine +
           "\t0\treply\tE: \\x01\\t \\xe2\\x80\\xa8 </script> \\xf0\\x9f\\x98\\x80");
    const std::string out = Dir + "/records";
    const ProcessResult result = lumclient({"--json", out, "scan:" + Dir + "/tree"});
    const std::string text = readFile(out);
    EXPECT_EQ(JsonRecords::strictRefusal(out), "");
    // Stricter than ASCII alone: DEL and raw control characters are refused too, so the line feed
    // between records is the only byte outside the printable range.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(),
                            [](char c) { return c == '\n' || (c >= 0x20 && c < 0x7f); }));
    const JsonRecords records(text);
    // The echo holds the raw bytes, so equality shows that both the plain and the base64 fields
    // decode without loss.
    EXPECT_EQ(records.echo(), result.out);
    std::map<std::string, std::string> fields;
    // Notes for each file and field which form was used. Four files with two fields give eight
    // entries, and comparing the whole map also catches a file that is missing or extra.
    for (const Poco::JSON::Object::Ptr& record : records.of("file"))
        for (const char* key : {"path", "reply"})
            fields[JsonRecords::text(*record, "path") + " " + key] =
                record->has(key) ? "text" : "base64";
    const std::map<std::string, std::string> expected = {
        {latin + " path", "base64"}, {latin + " reply", "text"}, {tricky + " path", "text"},
        {tricky + " reply", "text"}, {odd + " path", "text"},    {odd + " reply", "base64"},
        {fine + " path", "text"},    {fine + " reply", "text"}};
    EXPECT_EQ(fields, expected);
}

// With - as the file, the records take the place of the echo on standard output. The test rebuilds
// the echo from them and compares it with a plain run, then checks that options which would print
// a summary into the same stream are refused.
TEST_F(Json, StandardOutputCarriesTheRecordsAloneAndNoSummaryBeside)
{
    support::StandInProcess& lumserver = server();
    mkdir("tree");
    file("tree/a");
    file("tree/b", support::testSignature());
    const ProcessResult plain = lumclient({"scan:" + Dir + "/tree"});
    const ProcessResult piped = lumclient({"--json", "-", "scan:" + Dir + "/tree"});
    const JsonRecords records(piped.out);
    expectFramed(records);
    EXPECT_EQ(records.echo(), plain.out);
    EXPECT_EQ(piped.err, plain.err);
    const std::size_t asked = lumserver.requests().size();
    for (const Args& beside : {Args{"-s"}, Args{"-x"}, Args{"-q", "-s", "-x"}})
    {
        Args args = beside;
        args.insert(args.end(), {"--json", "-", "scan:" + Dir + "/tree"});
        const ProcessResult refused = lumclient(args);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, "Error: --json - excludes -s and -x\naborting.\n");
        EXPECT_EQ(refused.status, 0);
    }
    // The refusal comes before any scan: the three runs sent the server nothing.
    EXPECT_EQ(lumserver.requests().size(), asked);
}

// First come three paths the client must refuse to write to, then two it must accept: an existing
// file and one it creates itself.
TEST_F(Json, TheFileIsNeverReachedThroughALinkAndIsMadeForRootAlone)
{
    support::StandInProcess& lumserver = server();
    file("a");
    const std::string target = file("target", "kept\n");
    const std::string linked = Dir + "/linked";
    const std::string hard = Dir + "/hard";
    ASSERT_EQ(::symlink(target.c_str(), linked.c_str()), 0);
    ASSERT_EQ(::link(target.c_str(), hard.c_str()), 0);
    const std::string folder = mkdir("folder");
    const struct
    {
        std::string path;
        std::string reason;
    } refusals[] = {{linked, "Too many levels of symbolic links"},
                    {hard, "another name links to it"},
                    {folder, "Is a directory"}};
    for (const auto& c : refusals)
    {
        SCOPED_TRACE(c.path);
        const ProcessResult result = lumclient({"--json", c.path, "scan:" + Dir + "/a"});
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Error: --json " + c.path + ": " + c.reason + "\naborting.\n");
    }
    // Both links lead to this one file, so a write or a truncation through either would show here.
    // It is read after all the refusals for that reason.
    EXPECT_EQ(readFile(target), "kept\n");
    EXPECT_TRUE(lumserver.requests().empty());

    // Old content that was not cut off would stay behind the new records. These bytes are no JSON
    // and have no line feed at the end, so JsonRecords would throw.
    const std::string old = file("old", std::string(4096, 'x'));
    const std::string made = Dir + "/made";
    for (const std::string& path : {old, made})
    {
        SCOPED_TRACE(path);
        lumclient({"--json", path, "scan:" + Dir + "/a"});
        const JsonRecords records(readFile(path));
        expectFramed(records);
        EXPECT_EQ(records.of("file").size(), 1u);
    }
    struct stat status = {};
    ASSERT_EQ(::stat(made.c_str(), &status), 0);
    // The mask keeps the set-id and sticky bits in the comparison, so the mode must be exactly
    // read and write for the owner. Only the file the client created is checked.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// Stops a scan by signal while the second file waits for its answer. The records must still be
// closed by an end record that names the signal, and the client must still die of that signal.
TEST_F(Json, ASignalMidScanEndsTheRecordsWithAStoppedOne)
{
    mkdir("tree");
    const std::string a = file("tree/a");
    const std::string b = file("tree/b");
    file("tree/c");
    const struct
    {
        int signal;
        std::string name;
        std::string jobs;
        // How many requests have come in when the scan is stuck: with one job a and b, with four
        // jobs c as well.
        std::size_t requests;
    } cases[] = {{SIGTERM, "SIGTERM", "1", 2}, {SIGINT, "SIGINT", "4", 3}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name + ", LUMCLIENT_JOBS=" + c.jobs);
        // The second file is never answered: the client waits for it when the signal comes.
        support::StandInProcess& lumserver = server("scan:" + b + "\t0\tsilent");
        const std::string out = Dir + "/records-" + c.name;
        ProcessOptions options;
        // Bounds the wait, since b is never answered: if the condition for the signal were not
        // met, the run would end as timed out and fail below.
        options.timeout = std::chrono::seconds(30);
        options.signal = c.signal;
        // Sent once the first file's record is written: its answer may still be on its way
        // when the last request comes in.
        options.signalWhen = [&](const support::ChildProcess&)
        {
            // Both halves are needed: the requests show that the client has reached b, the record
            // in the file shows that a is finished and written. The count has no offset, so it
            // relies on a server started for this case.
            return lumserver.requests().size() == c.requests &&
                   readFile(out).find("\"type\":\"file\"") != std::string::npos;
        };
        options.env["LUMCLIENT_JOBS"] = c.jobs;
        const ProcessResult result =
            lumclient({"-q", "--json", out, "scan:" + Dir + "/tree/*"}, options);
        ASSERT_FALSE(result.timedOut);
        // The client ends by the signal itself and not by an ordinary exit, so whoever started it
        // can see why it stopped.
        EXPECT_EQ(result.signal, c.signal);
        const JsonRecords records(readFile(out));
        expectFramed(records);
        // With four jobs c has been asked too, yet only a may have a record: c comes after b in
        // the walk, and b has no answer.
        ASSERT_EQ(records.of("file").size(), 1u);
        EXPECT_EQ(JsonRecords::text(*records.of("file").front(), "path"), a);
        const Poco::JSON::Object& end = *records.all().back();
        EXPECT_TRUE(end.getValue<bool>("stopped"));
        EXPECT_EQ(end.getValue<std::string>("signal"), c.name);
        EXPECT_EQ(end.getValue<int>("files"), 1);
        // Stopped, the scan did not come out clean.
        EXPECT_EQ(end.getValue<int>("status"), 2);
    }
}

// A command that is no scan gives three records: the opening one, the reply and the end. Standard
// output still shows the bare reply, without a line feed.
TEST_F(Json, ARawCommandIsOneRecordAndItsReplyIsPrintedAsEver)
{
    server();
    const std::string out = Dir + "/records";
    const ProcessResult result = lumclient({"--json", out, "version"});
    EXPECT_EQ(result.out, "lumserver-standin 0.1.0");
    const JsonRecords records(readFile(out));
    expectFramed(records);
    ASSERT_EQ(records.all().size(), 3u);
    const Poco::JSON::Object& reply = *records.all()[1];
    EXPECT_EQ(reply.getValue<std::string>("type"), "reply");
    EXPECT_EQ(reply.getValue<std::string>("request"), "version");
    EXPECT_EQ(reply.getValue<std::string>("reply"), "lumserver-standin 0.1.0");
    EXPECT_EQ(records.all().back()->getValue<int>("status"), 0);

    // An unknown command still gives a reply record, since the server did answer; the error shows
    // in the end record's status, 2.
    const ProcessResult piped = lumclient({"--json", "-", "nonsense"});
    const JsonRecords alone(piped.out);
    ASSERT_EQ(alone.of("reply").size(), 1u);
    EXPECT_EQ(alone.of("reply").front()->getValue<std::string>("reply"), "ERROR: unknown command");
    EXPECT_EQ(alone.all().back()->getValue<int>("status"), 2);
}

// Folds each file record into one string, so verdict, detections and quarantine outcome are
// compared together. For tree/b that is "infected", then " standin/EICAR-Test-File", then " moved"
// and " b".
TEST_F(Quarantine, TheJsonRecordOfEachFileSaysWhatTheQuarantineDidWithIt)
{
    mkdir("tree");
    const std::string clean = file("tree/a");
    const std::string virus = infected("tree/b");
    const std::string vague = infected("tree/c");
    // This reply reports a find without naming the file. It still counts as infected, but with no
    // detection listed, and the file stays where it is.
    server("scan:" + vague + "\t0\treply\tsomething: found");
    const std::string folder = mkdir("q");
    const std::string out = Dir + "/records";
    lumclient({"--move", folder, "--json", out, "scan:" + Dir + "/tree"});
    std::map<std::string, std::string> done;
    // The JsonRecords object is gone before the loop body runs. That is fine, because of returns
    // its own vector, which the loop keeps alive, and the pointers in it share ownership of the
    // records.
    for (const Poco::JSON::Object::Ptr& record : JsonRecords(readFile(out)).of("file"))
    {
        std::string told = record->getValue<std::string>("verdict");
        for (std::size_t i = 0; i < record->getArray("detections")->size(); ++i)
        {
            const Poco::JSON::Object::Ptr found = record->getArray("detections")->getObject(i);
            told += " " + found->getValue<std::string>("engine") + "/" +
                    found->getValue<std::string>("name");
        }
        // The pointer is null when the record has no such object, as for the clean file, and then
        // nothing is added.
        if (const Poco::JSON::Object::Ptr isolation = record->getObject("quarantine"))
            for (const char* key : {"action", "name", "reason"})
                if (isolation->has(key))
                    told += " " + isolation->getValue<std::string>(key);
        done[record->getValue<std::string>("path")] = told;
    }
    const std::map<std::string, std::string> expected = {
        {clean, "clean"},
        {virus, "infected standin/EICAR-Test-File moved b"},
        {vague, "infected not-moved the reply does not name it as infected"}};
    EXPECT_EQ(done, expected);
}

using OneFileSystem = Quarantine;

// Mounts a small file system inside the tree and scans four times: twice from above with
// --one-file-system, at one job and at sixteen, once from above without it, and once with it from
// the mount point itself.
TEST_F(OneFileSystem, BelowAMatchNoOtherFileSystemIsEnteredAndTheRecordsTellIt)
{
    if (const std::string reason = mountUnavailable(); !reason.empty())
        GTEST_SKIP() << reason;
    // Asked from outside the namespace, the server could not read the files of the tmpfs.
    support::StandInProcess& lumserver = server("", "unix", {"--fast"});
    mkdir("tree");
    const std::string a = file("tree/a");
    const std::string mount = mkdir("tree/mnt");
    const std::string t = Dir + "/tree";
    // The file inner is written inside the namespace, after the mount, so it exists only on the
    // mounted file system. The outputs go to Dir, outside the mount, where the test can read them
    // afterwards.
    const ProcessResult run = inMountNamespace(
        mount, "64k",
        "echo x > '" + mount + "/inner' && cd '" + Dir + "' && " +
            "for j in 1 16; do LUMCLIENT_JOBS=$j \"$LUMCLIENT\" --one-file-system --json json$j "
            "scan:'" +
            t + "' > out$j 2> err$j; done; " + "\"$LUMCLIENT\" scan:'" + t + "' > all 2>&1; " +
            "\"$LUMCLIENT\" --one-file-system scan:'" + mount + "' > match 2>&1");
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string jobs : {"1", "16"})
    {
        SCOPED_TRACE("LUMCLIENT_JOBS=" + jobs);
        EXPECT_EQ(readFile(Dir + "/out" + jobs), a + "\tOK\n");
        // Silent on standard error, as find -xdev is.
        EXPECT_EQ(readFile(Dir + "/err" + jobs), "");
        const JsonRecords records(readFile(Dir + "/json" + jobs));
        // The mount point is told once as a notice, although nothing goes to standard error.
        EXPECT_EQ(notices(records), std::vector<std::string>{"other-file-system " + mount});
    }
    // Without the option both files are scanned, a and inner, which shows that the option alone
    // kept inner out above.
    EXPECT_EQ(lines(readFile(Dir + "/all")).size(), 2u);
    EXPECT_THAT(readFile(Dir + "/all"), ::testing::HasSubstr(mount + "/inner\tOK\n"));
    // A match on a file system of its own is walked whole.
    EXPECT_EQ(readFile(Dir + "/match"), mount + "/inner\tOK\n");
    const std::vector<std::string> requests = lumserver.requests();
    // One request comes from the scan without the option and one from the scan that starts at the
    // mount point. The two runs from above must add none.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "scan:" + mount + "/inner"), 2);
}

// Scans a tree with one directory that cannot be listed and one whose entries cannot be examined.
// The notices must tell the two cases apart, and each entry's notice must stand right before its
// failed file record.
TEST_F(Json, NoticesOfUnreadDirectoriesAndEntriesComeInWalkOrderBesideTheirFiles)
{
    // Root passes every permission check: an unprivileged user, reached over TCP because the
    // socket file is not writable for it, and writing to a file made for it.
    server("", "tcp");
    mkdir("tree");
    mkdir("tree/locked");
    mkdir("tree/locked/sub");
    const std::string inner = file("tree/locked/inner");
    const std::string closed = mkdir("tree/closed");
    // Readable, so listed, but not searchable: no entry's status can be read.
    ::chmod((Dir + "/tree/locked").c_str(), 0644);
    ::chmod(closed.c_str(), 0);
    ProcessOptions options;
    // Only root can switch to another user; anyone else is already unprivileged and runs the
    // client as is.
    if (::geteuid() == 0)
        options.uid = 65534;
    std::vector<std::vector<std::string>> runs;
    for (const std::string jobs : {"1", "16"})
    {
        SCOPED_TRACE("LUMCLIENT_JOBS=" + jobs);
        const std::string out = file("records-" + jobs, "");
        if (::geteuid() == 0)
        {
            // The records file was just created by root, so the unprivileged client could not
            // write to it without this change of owner.
            ASSERT_EQ(::chown(out.c_str(), 65534, 65534), 0);
        }
        options.env["LUMCLIENT_JOBS"] = jobs;
        lumclient({"--json", out, "scan:" + Dir + "/tree"}, options);
        const JsonRecords records(readFile(out));
        std::vector<std::string> notes = notices(records);
        // Entries of a directory come in no fixed order, so the set is compared sorted. The order
        // itself is checked by the loop below and by comparing the two runs.
        std::sort(notes.begin(), notes.end());
        EXPECT_EQ(notes, (std::vector<std::string>{"no-status " + inner,
                                                   "no-status " + Dir + "/tree/locked/sub",
                                                   "unreadable " + closed}));
        // Each entry's notice comes just before its file record, which was asked nothing.
        const std::vector<Poco::JSON::Object::Ptr>& all = records.all();
        for (std::size_t i = 0; i < all.size(); ++i)
        {
            if (all[i]->getValue<std::string>("type") != "notice" ||
                all[i]->getValue<std::string>("kind") != "no-status")
                continue;
            EXPECT_EQ(all[i]->getValue<std::string>("error"), "Permission denied");
            // Keeps the look at the next record in range; a notice with nothing after it fails
            // here.
            ASSERT_LT(i + 1, all.size());
            const Poco::JSON::Object& entry = *all[i + 1];
            EXPECT_EQ(entry.getValue<std::string>("path"), all[i]->getValue<std::string>("path"));
            EXPECT_EQ(entry.getValue<std::string>("verdict"), "failed");
            EXPECT_EQ(entry.getValue<int>("attempts"), 0);
        }
        runs.push_back(records.withoutTimes());
    }
    ::chmod((Dir + "/tree/locked").c_str(), 0755);
    ::chmod(closed.c_str(), 0755);
    // Compared line by line and unsorted, so sixteen jobs must write notices and files in the same
    // order as one.
    EXPECT_EQ(runs[0], runs[1]);
}
