/*
 * Feeds file names and raw engine replies straight into a client's report records, without a scan,
 * and compares the text summary and the XML with exact expected strings. A reply is cut into
 * entries at its tabs; the text reports print an entry per line, while the XML splits each entry
 * further at its colons and picks a form by the number of fields. The cases fix the edges of that
 * cutting: empty entries, odd bytes, and file names that themselves contain colons or tabs. Virus
 * records feed both outputs, error records the text alone.
 */
#include "scanclient/Reports.h"
#include "scanclient/ScanClient.h"
#include "support/SummaryText.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/NullChannel.h>

#include <gtest/gtest.h>

namespace
{

// The logger is a function static because Poco's create throws if the name already exists, and
// each test builds at least one client.
Poco::Logger& quietLogger()
{
    static Poco::Logger& logger =
        Poco::Logger::create("ReportTest", new Poco::NullChannel, Poco::Message::PRIO_DEBUG);
    return logger;
}

/// Reaches the fields a scan would have set.
class Reports : public ScanClient
{
public:
    // The address is never contacted: the tests call nothing but the record and report methods.
    Reports() : ScanClient("/nowhere", quietLogger(), "") {}
    void setFiles(unsigned long files) { *pFileCount = files; }
    void setElapsed(const Poco::Timespan& elapsed) { ElapsedTime = elapsed; }
};

using support::RULE;

// Expected XML for the worked example. The file that gave an error is absent from it, and both
// detections share the one scanreport of their file.
const std::string WORKED_XML = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                               "<lumreport>\n"
                               "<scanreport>\n"
                               "\t<filename>/data/one.exe</filename>\n"
                               "\t<result>\n"
                               "\t\t<engine>E1</engine>\n"
                               "\t\t<file>/data/one.exe</file>\n"
                               "\t\t<virus>Test.Virus.A</virus>\n"
                               "\t</result>\n"
                               "\t<result>\n"
                               "\t\t<engine>E2</engine>\n"
                               "\t\t<file>/data/one.exe</file>\n"
                               "\t\t<virus>Test.Virus.B</virus>\n"
                               "\t</result>\n"
                               "</scanreport>\n"
                               "</lumreport>\n";

} // namespace

TEST(Report, WorkedExampleOfTheSummaryAndTheXMLReport)
{
    Reports client;
    // One reply with one tab makes two entries but a single record, hence two lines in the summary
    // and "1 Viruses found."
    client.addToVirusReport("/data/one.exe",
                            "E1: /data/one.exe: Test.Virus.A\tE2: /data/one.exe: Test.Virus.B");
    client.addToErrorReport("/data/three.bin", "ERROR");
    client.setFiles(3);
    // In microseconds: 2500000 is printed as 00:00:02.500.
    client.setElapsed(Poco::Timespan(2500000));
    EXPECT_EQ(client.getReport(), RULE +
                                      "\n/data/one.exe\n"
                                      "\tE1: /data/one.exe: Test.Virus.A\n"
                                      "\tE2: /data/one.exe: Test.Virus.B\n" +
                                      RULE + "\n/data/three.bin\nERROR\n" + RULE +
                                      "\n3 Files scanned.\n1 Viruses found.\n1 Errors.\n"
                                      "in 00:00:02.500\n");
    EXPECT_EQ(client.getXML(), WORKED_XML);
}

TEST(Report, RepliesAreCutAtEveryTabAndKeepEveryByte)
{
    // Each entry gives one line, with a leading tab in the virus report and none in the error
    // report. Two tabs in a row give an empty line between, a closing tab gives an empty last
    // line, and an empty reply gives no line at all. A newline inside the reply is kept and the
    // line's own is added, so "OK\n" ends in two.
    const struct
    {
        std::string reply;
        std::string virusLines;
        std::string errorLines;
    } cases[] = {
        {"ERROR", "\tERROR\n", "ERROR\n"},
        {"one entry", "\tone entry\n", "one entry\n"},
        {"a\t\tb", "\ta\n\t\n\tb\n", "a\n\nb\n"},
        {"OK\n", "\tOK\n\n", "OK\n\n"},
        {"ends in a tab\t", "\tends in a tab\n\t\n", "ends in a tab\n\n"},
        {"", "", ""},
        {std::string("\0\x01\xff\r", 4), std::string("\t\0\x01\xff\r\n", 6),
         std::string("\0\x01\xff\r\n", 5)},
    };
    for (const auto& c : cases)
    {
        // PrintToString escapes the NUL and control bytes of the last case. That case passes
        // explicit lengths, since a string built from the bare literal would stop at its first
        // NUL.
        SCOPED_TRACE(::testing::PrintToString(c.reply));
        Reports client;
        client.addToVirusReport("/v", c.reply);
        client.addToErrorReport("/e", c.reply);
        EXPECT_EQ(client.getVirusReport(), RULE + "\n/v\n" + c.virusLines);
        EXPECT_EQ(client.getErrorReport(), RULE + "\n/e\n" + c.errorLines);
    }
}

TEST(Report, EmptyListsGiveOnlyTheClosingBlock)
{
    Reports client;
    // With no records not even the rule line is written; the closing block of getReport is there
    // regardless.
    EXPECT_EQ(client.getVirusReport(), "");
    EXPECT_EQ(client.getErrorReport(), "");
    EXPECT_EQ(client.getReport(),
              RULE + "\n0 Files scanned.\n0 Viruses found.\n0 Errors.\nin 00:00:00.000\n");
    // An error record alone still leaves the XML root empty.
    client.addToErrorReport("/e", "ERROR");
    EXPECT_EQ(client.getXML(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                               "<lumreport>\n</lumreport>\n");
}

TEST(Report, CountsAreRecordsAndTheTimeHidesWholeDays)
{
    Reports client;
    // Three entries here and one below, for the same file, count as 2 viruses: records are neither
    // merged by name nor counted by entry.
    client.addToVirusReport("/v", "a\tb\tc");
    client.addToVirusReport("/v", "a");
    // 0 days, 25 hours and 3000 microseconds: the full day is dropped and 01:00:00.003 remains.
    client.setElapsed(Poco::Timespan(0, 25, 0, 0, 3000));
    EXPECT_NE(client.getReport().find("\n2 Viruses found.\n0 Errors.\nin 01:00:00.003\n"),
              std::string::npos);
}

// Fields are what lies between colons. One field gives nothing; two give an element named by the
// first; three give a result with engine, file and virus; four give an element whose value is the
// last three joined by colons again, so "Stamp: 12: 30: 45" becomes 12:30:45; five give nothing.
TEST(Report, TheFormOfAnXMLEntryFollowsItsFieldCount)
{
    // The later cases cover characters. In an element name a space, '<' or control byte becomes
    // '_', and a name that is empty or starts with a digit or '-' gets a '_' in front. In a value
    // '&' is escaped and a control byte becomes U+FFFD. UTF-8 input comes out in ISO-8859-1, so ö
    // is the byte f6, while the euro sign, which that encoding lacks, becomes &#8364;. A closing
    // carriage return is dropped.
    const struct
    {
        std::string reply;
        std::string children; // after the filename
    } cases[] = {
        {"Kind: packed", "\t<Kind>packed</Kind>\n"},
        {"Stamp: 12: 30: 45", "\t<Stamp>12:30:45</Stamp>\n"},
        {"Alpha: Beta: Gamma", "\t<result>\n\t\t<engine>Alpha</engine>\n\t\t<file>Beta</file>\n"
                               "\t\t<virus>Gamma</virus>\n\t</result>\n"},
        {"Kind:", "\t<Kind/>\n"},
        {"none\ta:b:c:d:e", ""},
        {"a<b: x&y", "\t<a_b>x&amp;y</a_b>\n"},
        {"Virus Name: X", "\t<Virus_Name>X</Virus_Name>\n"},
        {"1abc: x\t-y: z\t: e", "\t<_1abc>x</_1abc>\n\t<_-y>z</_-y>\n\t<_>e</_>\n"},
        {"K\x01ind: v\x02", "\t<K_ind>v&#65533;</K_ind>\n"},
        {"Gr\xc3\xb6\xc3\x9f"
         "e: \xe2\x82\xac\r",
         "\t<Gr\xf6\xdf"
         "e>&#8364;</Gr\xf6\xdf"
         "e>\n"},
    };
    // The literals around "Gr" are split before the 'e' because it is a hex digit and would
    // otherwise be read as part of the escape before it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reply);
        Reports client;
        client.addToVirusReport("/f", c.reply);
        const std::string xml = client.getXML();
        EXPECT_EQ(xml, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<lumreport>\n"
                       "<scanreport>\n\t<filename>/f</filename>\n" +
                           c.children + "</scanreport>\n</lumreport>\n");
    }
}

// By field count alone "E1: /d/a:b: Virus.A" has four fields and would become an E1 element, and
// the name with two colons makes five and would vanish. Knowing the record's file name, the XML
// takes it as one field and keeps the result form.
TEST(Report, ADetectionNamingAFileWithColonsKeepsItsThreeParts)
{
    const struct
    {
        std::string filename;
        std::string reply;
        std::string children;
    } cases[] = {
        {"/d/a:b", "E1: /d/a:b: Virus.A",
         "\t<result>\n\t\t<engine>E1</engine>\n\t\t<file>/d/a:b</file>\n\t\t<virus>Virus.A</"
         "virus>\n"
         "\t</result>\n"},
        {"/d/c:d:e", "E1: /d/c:d:e: Virus.B",
         "\t<result>\n\t\t<engine>E1</engine>\n\t\t<file>/d/c:d:e</file>\n\t\t<virus>Virus.B</"
         "virus>\n"
         "\t</result>\n"},
        // Lines that do not name the file keep the rule of the field count.
        {"/d/a:b", "Stamp: 12: 30: 45", "\t<Stamp>12:30:45</Stamp>\n"},
        {"/d/a:b", "E1: /d/other: V",
         "\t<result>\n\t\t<engine>E1</engine>\n\t\t<file>/d/other</file>\n"
         "\t\t<virus>V</virus>\n\t</result>\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reply);
        Reports client;
        client.addToVirusReport(c.filename, c.reply);
        EXPECT_EQ(client.getXML(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<lumreport>\n"
                                   "<scanreport>\n\t<filename>" +
                                       c.filename + "</filename>\n" + c.children +
                                       "</scanreport>\n</lumreport>\n");
    }
}

// A tab inside the file name does not cut the reply where an entry has the shape engine, colon,
// the full name, colon, virus. Spaces next to those colons may be present or absent, as the E2
// entry shows, and tabs elsewhere in the same reply still cut.
TEST(Report, ANameWithATabIsNotCutWhereTheReplyNamesTheFile)
{
    const std::string tabbed = "/d/evil tab\tx.com";
    // Builds the result element expected for one detection, with the name written as it is, tab
    // included.
    const auto detection =
        [](const std::string& engine, const std::string& file, const std::string& virus)
    {
        return "\t<result>\n\t\t<engine>" + engine + "</engine>\n\t\t<file>" + file +
               "</file>\n\t\t<virus>" + virus + "</virus>\n\t</result>\n";
    };
    // The last four cases fail the shape in one way each: no engine in front, more text after the
    // name, another entry's engine inside it, or no virus after it. The cut pieces then follow the
    // field count: in the first of them "/d/evil tab" is one field and gives no element, and
    // "x.com: V" gives an x.com element.
    const struct
    {
        std::string filename;
        std::string reply;
        std::string lines;    // of the virus report, after the file name
        std::string children; // of the XML fragment, after the filename
    } cases[] = {
        {tabbed, "standin: " + tabbed + ": EICAR-Test-File",
         "\tstandin: " + tabbed + ": EICAR-Test-File\n",
         detection("standin", tabbed, "EICAR-Test-File")},
        {"/d/a:b\tc", "E1: /d/a:b\tc: Virus.A", "\tE1: /d/a:b\tc: Virus.A\n",
         detection("E1", "/d/a:b\tc", "Virus.A")},
        {"/d/ends\t", "E1: /d/ends\t : V\t", "\tE1: /d/ends\t : V\n\t\n",
         detection("E1", "/d/ends\t", "V")},
        {tabbed, "Kind: packed\tE1: " + tabbed + ": V\tE2:" + tabbed + " :W\t",
         "\tKind: packed\n\tE1: " + tabbed + ": V\n\tE2:" + tabbed + " :W\n\t\n",
         "\t<Kind>packed</Kind>\n" + detection("E1", tabbed, "V") + detection("E2", tabbed, "W")},
        // The name's pieces, but not the name where an entry names a file: cut as ever.
        {tabbed, tabbed + ": V", "\t/d/evil tab\n\tx.com: V\n", "\t<x.com>V</x.com>\n"},
        {tabbed, "E1: " + tabbed + ".bak: V", "\tE1: /d/evil tab\n\tx.com.bak: V\n",
         "\t<E1>/d/evil tab</E1>\n\t<x.com.bak>V</x.com.bak>\n"},
        {tabbed, "E1: /d/evil tab\tE2: x.com: V", "\tE1: /d/evil tab\n\tE2: x.com: V\n",
         "\t<E1>/d/evil tab</E1>\n" + detection("E2", "x.com", "V")},
        {tabbed, "Note\tE1: " + tabbed, "\tNote\n\tE1: /d/evil tab\n\tx.com\n",
         "\t<E1>/d/evil tab</E1>\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.reply));
        Reports client;
        client.addToVirusReport(c.filename, c.reply);
        // Text and XML are both checked, since the two must agree on where the reply is cut.
        EXPECT_EQ(client.getVirusReport(), RULE + "\n" + c.filename + "\n" + c.lines);
        EXPECT_EQ(client.getXML(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<lumreport>\n"
                                   "<scanreport>\n\t<filename>" +
                                       c.filename + "</filename>\n" + c.children +
                                       "</scanreport>\n</lumreport>\n");
    }
}

// The transform is applied to the heading line of virus and error records alike. The same name
// inside a reply's entry stays as the engine sent it.
TEST(Report, ANameTransformChangesTheNamesShownAndNoRecord)
{
    Reports client;
    client.addToVirusReport("/data/a\tb", "E1: /data/a\tb: Test.Virus");
    client.addToErrorReport("/data/c\nd", "ERROR");
    client.setFiles(2);
    client.setElapsed(Poco::Timespan(0));
    // Taken before the transformed report, so that the comparison afterwards shows the records
    // were left unchanged.
    const std::string plain = client.getReport();
    const std::string shown =
        client.getReport([](const std::string& name) { return "<" + name + ">"; });
    EXPECT_EQ(shown, RULE + "\n</data/a\tb>\n\tE1: /data/a\tb: Test.Virus\n" + RULE +
                         "\n</data/c\nd>\nERROR\n" + RULE +
                         "\n2 Files scanned.\n1 Viruses found.\n1 Errors.\nin 00:00:00.000\n");
    EXPECT_EQ(client.getReport(), plain);
    // asIs is the transform that returns names unaltered, so passing it equals passing none.
    EXPECT_EQ(client.getReport(ScanEngine::Reports::asIs), plain);
}
