/*
 * Scans a directory whose single infected file has a tab in its name, and compares the client's
 * whole output, its exit status and the request that reached the server.
 */
#include "EndToEnd.h"

#include "support/TestContent.h"

#include <regex>

using TabName = EndToEnd;

TEST_F(TabName, AFileNameWithATabIsOneDetectionInTheSummaryAndTheXML)
{
    support::StandInProcess& lumserver = server();
    mkdir("tab");
    const std::string virus = file("tab/evil tab\tx.com", support::testSignature());
    const std::string infection = "standin: " + virus + ": EICAR-Test-File";

    const ProcessResult result = lumclient({"-s", "-x", "scan:" + Dir + "/tab/*"});
    // The tab in the name is also the character that separates path from infection, so the full
    // text is compared: one path on the echo line, one in the summary and one in each XML element.
    EXPECT_EQ(
        withoutTime(result.out),
        virus + "\t" + infection + "\n" + RULE + "\n" + virus + "\n\t" + infection + "\n" + RULE +
            "\n1 Files scanned.\n1 Viruses found.\n0 Errors.\nin TIME\n\n"
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<lumreport>\n"
            "<scanreport>\n\t<filename>" +
            virus + "</filename>\n\t<result>\n\t\t<engine>standin</engine>\n\t\t<file>" + virus +
            "</file>\n\t\t<virus>EICAR-Test-File</virus>\n\t</result>\n</scanreport>\n"
            "</lumreport>\n\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(lumserver.requests(), std::vector<std::string>{"scan:" + virus});
}
