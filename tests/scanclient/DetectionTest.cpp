/*
 * Fixes which replies prove that a given file is infected: every tab-separated result needs an
 * engine label, exactly the path asked about and a non-empty name for the find.
 */
#include "scanclient/Detection.h"

#include "Engine.h"

#include <sys/stat.h>

TEST(Detection, OnlyEveryResultLineNamingTheFileIsADefiniteHit)
{
    // The path itself contains ": " and a tab, the very separators of a reply, so plain splitting
    // would misread it.
    const std::string path = "/data/one: two\tthree.exe";
    const struct
    {
        std::string reply;
        bool definite;
    } cases[] = {
        {"E1: " + path + ": Test.Virus.A", true},
        {"E1: " + path + ": Test.Virus.A\tE2: " + path + ": Test.Virus.B", true},
        {"E1:" + path + ":Test.Virus.A\r\n", true},
        {"E1: " + path + ": Win32:Trojan", true},
        {"OK", false},
        {"ERROR: cannot read " + path, false},
        {"", false},
        {"OK\n", false},
        {"lumserver-standin 0.1.0", false},
        {"E1: /data/other.exe: Test.Virus.A", false},
        {"E1: " + path + "x: Test.Virus.A", false},
        {"E1: " + path + ": ", false},
        {" : " + path + ": Test.Virus.A", false},
        {"E1: " + path + ": Test.Virus.A\tjunk", false},
        {"E1: " + path + ": Test.Virus.A\t", false},
        {path + ": Test.Virus.A", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Detection::definite(c.reply, path), c.definite) << c.reply;
    // An empty path is never a hit.
    EXPECT_FALSE(Detection::definite("E1: : Test.Virus.A", ""));
}
