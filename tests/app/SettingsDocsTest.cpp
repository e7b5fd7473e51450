#include "Process.h"

#include "app/Setting.h"
#include "support/FileText.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{

/// The line of text that begins with head; empty when none does.
std::string lineStarting(const std::string& text, const std::string& head)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, head.size(), head) == 0)
            return line;
    return "";
}

/// The text from the first from on to the first end after it, every run of blanks and line
/// ends one space, as a reader sees it.
std::string passage(const std::string& text, const std::string& from, const std::string& end)
{
    const std::size_t at = text.find(from);
    if (at == std::string::npos)
        return "";
    std::istringstream words(text.substr(at, text.find(end, at + from.size()) - at));
    std::string joined;
    for (std::string word; words >> word;)
        joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

} // namespace

// Whoever changes a setting's range, default or key in the table changes the documents too.
TEST(SettingsDocs, HelpManPageAndReadmeSayWhatTheTableSays)
{
    const ProcessResult help = runProcess({LUMCLIENT_BIN, "--help"});
    ASSERT_EQ(help.status, 0);
    const std::string page = support::readFile(MANPAGE);
    const std::string readme = support::readFile(README);
    const std::string example = support::readFile(EXAMPLE_CONFIG);
    for (const Setting& setting : Setting::table())
    {
        SCOPED_TRACE(setting.variable());
        const std::string shown = passage(help.out, "  " + setting.variable(), "\n  LUMCLIENT_");
        for (const std::string& part :
             {setting.help(), "default " + setting.defaultText(), setting.range()})
            EXPECT_NE(shown.find(part), std::string::npos) << part << " not in: " << shown;
        EXPECT_EQ(shown.find("key " + setting.key()) != std::string::npos, !setting.key().empty())
            << shown;

        const std::string key = setting.key().empty() ? "\\-" : setting.key();
        // The row of the table in ENVIRONMENT.
        EXPECT_EQ(lineStarting(page, setting.variable() + "\t"),
                  setting.variable() + "\t" + key + "\t" + setting.defaultText());
        const std::string told = passage(page, ".TP\n.B " + setting.variable() + "\n", "\n.TP\n");
        EXPECT_NE(told.find(setting.range()), std::string::npos) << told;

        const std::string row = lineStarting(readme, "| `" + setting.variable() + "` |");
        const std::string cell = setting.key().empty() ? "none" : "`" + setting.key() + "`";
        EXPECT_EQ(row.find("| `" + setting.variable() + "` | " + cell + " | "), 0u) << row;
        EXPECT_NE(row.find(": " + setting.range() + " | " + setting.defaultText() + " |"),
                  std::string::npos)
            << row;

        if (!setting.key().empty())
        {
            EXPECT_NE(lineStarting(example, ";" + setting.key() + "=" + setting.defaultText()), "")
                << "the example configuration does not show the default";
        }
    }
}

TEST(SettingsDocs, TheReadmeStaysShort)
{
    EXPECT_LT(support::readFile(README).size(), 16000u);
}
