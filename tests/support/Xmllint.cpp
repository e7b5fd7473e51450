/*
 * Runs xmllint on a file written from the given text and turns its exit status into a verdict.
 */
#include "support/Xmllint.h"

#include "support/ChildProcess.h"
#include "support/FileText.h"

namespace support
{

std::string xmllint(const std::string& dir, const std::string& xml)
{
    const std::string path = dir + "/report.xml";
    const std::string output = dir + "/xmllint.out";
    writeFile(path, xml);
    ChildProcess lint({"/usr/bin/xmllint", "--noout", path}, output);
    const std::optional<int> status = lint.wait(std::chrono::seconds(60));
    if (!status)
        return "xmllint did not finish";
    // The status suffix keeps a failure non-empty even when xmllint printed nothing.
    return *status == 0 ? "" : readFile(output) + "(status " + std::to_string(*status) + ")";
}

} // namespace support
