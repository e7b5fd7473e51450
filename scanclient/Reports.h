#ifndef SCANCLIENT_REPORTS_INCLUDED
#define SCANCLIENT_REPORTS_INCLUDED

#include "scanclient/ReportEntry.h"

#include <Poco/Timespan.h>

#include <functional>
#include <string>
#include <vector>

namespace ScanEngine
{

/// The records of infected and failed objects and their renderings: the text reports, the
/// summary and the XML report.
class Reports
{
public:
    /// How an object's name is written in the text reports.
    using NameShown = std::function<std::string(const std::string&)>;
    /// The name as it is.
    static std::string asIs(const std::string& name) { return name; }

    /// Records an infected object: its name and the reply cut into result lines.
    static void addInfected(std::vector<ReportEntry>& report, std::string name,
                            const std::string& reply);
    /// Records a failed object so.
    static void addFailed(std::vector<ReportEntry>& report, std::string name,
                          const std::string& reply);
    /// Every record: the rule line, the name, the result lines.
    static std::string text(const std::vector<ReportEntry>& report, const NameShown& shown = asIs);
    /// Both reports and the closing block of counts and elapsed time.
    static std::string summary(const std::vector<ReportEntry>& virusReport,
                               const std::vector<ReportEntry>& errorReport, unsigned long files,
                               const Poco::Timespan& elapsed, const NameShown& shown = asIs);
    /// The virus report as an XML document.
    static std::string xml(const std::vector<ReportEntry>& virusReport);

private:
    /// One object's record: its name and the reply cut into result lines, each led by lead.
    static void add(std::vector<ReportEntry>& report, std::string name, const std::string& reply,
                    const std::string& lead);
};

} // namespace ScanEngine

#endif
