/*
 * Checks how a scan reply is matched to the file it is about, by running tables of replies against
 * one awkward path. The first test asks two yes-or-no questions of each reply, a looser and a
 * stricter one; in its table, whatever passes the stricter also passes the looser. The second test
 * lists the engine and name pairs that a reply yields. There a junk line costs only itself, while
 * in the first test it spoils the whole reply.
 */
#include "scanclient/Detection.h"

#include "Engine.h"

#include <sys/stat.h>

TEST(Detection, OnlyEveryResultLineNamingTheFileIsAHitAndOnlyAnExactNamingActsOnIt)
{
    // The path contains a colon with a space, and a TAB, the same characters that separate the
    // fields and lines of a reply, so cutting at the first separator would misread it.
    const std::string path = "/data/one: two\tthree.exe";
    const struct
    {
        std::string reply;
        bool definite;
        bool exact;
    } cases[] = {
        {"E1: " + path + ": Test.Virus.A", true, true},
        {"E1: " + path + ": Test.Virus.A\tE2: " + path + ": Test.Virus.B", true, true},
        {"E1:" + path + ":Test.Virus.A\r\n", true, true},
        {"E1: " + path + ": Win32:Trojan", true, true},
        // Read as the report reads them, these name the file; to act on, they could name
        // another one.
        {"E1: " + path + " : Test.Virus.A", true, false},
        {"E1:  " + path + ": Test.Virus.A", true, false},
        {"E1: " + path + ": x: Test.Virus.A", true, false},
        {"E1: " + path + ":  Test.Virus.A", true, false},
        {"OK", false, false},
        {"ERROR: cannot read " + path, false, false},
        {"", false, false},
        {"OK\n", false, false},
        {"lumserver-standin 0.1.0", false, false},
        {"E1: /data/other.exe: Test.Virus.A", false, false},
        {"E1: " + path + "x: Test.Virus.A", false, false},
        {"E1: " + path + ": ", false, false},
        {"E1: " + path + ": \r\n", false, false},
        {" : " + path + ": Test.Virus.A", false, false},
        {"E1: " + path + ": Test.Virus.A\tjunk", false, false},
        {"E1: " + path + ": Test.Virus.A\t", false, false},
        {path + ": Test.Virus.A", false, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ScanEngine::Detection::definite(c.reply, path), c.definite) << c.reply;
        EXPECT_EQ(ScanEngine::Detection::exact(c.reply, path), c.exact) << c.reply;
    }
    // An empty path matches nothing, even where the reply has an empty field in its place.
    EXPECT_FALSE(ScanEngine::Detection::definite("E1: : Test.Virus.A", ""));
    EXPECT_FALSE(ScanEngine::Detection::exact("E1: : Test.Virus.A", ""));
}

TEST(Detection, ResultsAreTheEngineAndNameOfEachLineThatNamesTheFileExactly)
{
    const std::string path = "/data/one: two\tthree.exe";
    const struct
    {
        std::string reply;
        std::string results;
    } cases[] = {
        {"E1: " + path + ": Test.Virus.A", "E1/Test.Virus.A"},
        {"E1: " + path + ": A\tE2:" + path + ":Win32:Trojan\r\n", "E1/A E2/Win32:Trojan"},
        // A line that names the file only as the report reads it, or another file, gives none;
        // the lines that do still give theirs.
        {"E1: " + path + " : A\tE2: " + path + ": B\tjunk", "E2/B"},
        {"E1: /data/other.exe: A", ""},
        {"OK", ""},
        {"ERROR: " + path + ": A", ""},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        // Joined into one string, so that a missing, extra or misplaced result shows: the second
        // case gives "E1/A E2/Win32:Trojan", without the CR LF that ended the reply.
        std::string results;
        for (const ScanEngine::Detection::Result& result :
             ScanEngine::Detection::results(c.reply, path))
            results += (results.empty() ? "" : " ") + result.Engine + "/" + result.Name;
        EXPECT_EQ(results, c.results) << c.reply;
    }
}
