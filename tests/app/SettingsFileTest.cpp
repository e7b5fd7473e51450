#include "EndToEnd.h"

#include "support/FileText.h"

using SettingsFile = EndToEnd;
using Args = std::vector<std::string>;

TEST_F(SettingsFile, TheSectionGivesWhatTheEnvironmentLeavesUnset)
{
    support::StandInProcess& lumserver = server("*\t0\tbig\t10");
    // Read once, before the loop, so that each case appends its section to the same base and no
    // section from an earlier case stays behind.
    const std::string common = support::readFile(Config);
    const std::string path = file("a");
    const std::string whole = path + "\t" + std::string(10, 'A') + "\n";
    // The reply is ten A's; a MaxReply of 4 lets the first four out and adds the line in cutLog to
    // the error output.
    const std::string cut = path + "\tAAAA\n";
    const std::string cutLog = "sendRequest : reply longer than 4 bytes\n";
    const auto refusal = [&](const std::string& what)
    { return "Error: Invalid argument: " + what + "\naborting.\n"; };
    // Several refusals set a valid variable beside the bad key, which shows that the section is
    // checked even where its value would not be used: Jobs=0 is refused although LUMCLIENT_JOBS is
    // 4.
    const struct
    {
        std::string name;
        std::string section;
        std::map<std::string, std::string> env;
        std::string out;
        std::string err;
    } cases[] = {
        {"no section: as ever", "", {}, whole, ""},
        {"another section's key is not a setting", "[other]\nMaxReply=4\n", {}, whole, ""},
        {"the file's value", "[lumclient]\nMaxReply=4\n", {}, cut, cutLog},
        {"an empty variable takes the file's value",
         "[lumclient]\nMaxReply=4\n",
         {{"LUMCLIENT_MAX_REPLY", ""}},
         cut,
         cutLog},
        {"a variable set wins",
         "[lumclient]\nMaxReply=4\n",
         {{"LUMCLIENT_MAX_REPLY", "10"}},
         whole,
         ""},
        {"an empty key is no value", "[lumclient]\nMaxReply=\n", {}, whole, ""},
        {"section and key ignore case, blanks around do not count",
         "[LumClient]\nmaxreply = 4\n",
         {},
         cut,
         cutLog},
        {"a bad value is an error even where the variable wins",
         "[lumclient]\nMaxReply=0\n",
         {{"LUMCLIENT_MAX_REPLY", "10"}},
         "",
         refusal("MaxReply in " + Config + ": 0 (a whole number from 1 to 1099511627776)")},
        {"read by the variables' strict rule",
         "[lumclient]\nJobs=4\nTimeout=5s\n",
         {{"LUMCLIENT_TIMEOUT", "5"}},
         "",
         refusal("Timeout in " + Config + ": 5s (seconds from 0.001 to 1000000000)")},
        {"with the variables' ranges",
         "[lumclient]\nJobs=0\n",
         {{"LUMCLIENT_JOBS", "4"}},
         "",
         refusal("Jobs in " + Config + ": 0 (a whole number from 1 to 256)")},
        {"a key that is no setting is an error",
         "[lumclient]\nJob=4\n",
         {},
         "",
         refusal("Job in " + Config +
                 ": no such key in [lumclient] (Timeout, Jobs, MaxReply, ServerWait, Progress)")},
        {"the exit status is no key",
         "[lumclient]\nStatus=1\n",
         {},
         "",
         refusal("Status in " + Config +
                 ": no such key in [lumclient] (Timeout, Jobs, MaxReply, ServerWait, Progress)")},
    };
    std::size_t asked = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        writeConfig(common + c.section);
        ProcessOptions options;
        for (const auto& [variable, value] : c.env)
            options.env[variable] = value;
        const ProcessResult result = lumclient({"scan:" + path}, options);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        // Refused settings end with status 0 too, so only the two outputs tell them from a scan
        // that worked.
        EXPECT_EQ(result.status, 0);
        // Counts the cases that expect output. One server serves the whole loop, so its requests
        // add up: seven of the twelve cases reach it.
        asked += c.out.empty() ? 0 : 1;
    }
    // A refused setting sends nothing.
    EXPECT_EQ(lumserver.requests().size(), asked);
}

TEST_F(SettingsFile, ASecondsSettingFromTheFileBoundsTheServersSilence)
{
    support::StandInProcess& lumserver = server("*\t0\tsilent");
    writeConfig(support::readFile(Config) + "[lumclient]\nTimeout=0.2\n");
    ProcessOptions options;
    // Far above the 0.2 seconds in the file and far below the default of 300, so a client that
    // ignored the section would be stopped here and show up as timedOut.
    options.timeout = std::chrono::seconds(20);
    const ProcessResult result = lumclient({"version"}, options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, "");
    // Linux reports an expired receive timeout on a socket as EAGAIN, number 11, hence this text.
    EXPECT_EQ(result.err, "sendRequest : ESocketRead : error while reading (11 : Resource "
                          "temporarily unavailable)\n\n");
    EXPECT_EQ(lumserver.requests(), Args{"version"});
}
