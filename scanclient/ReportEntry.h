#ifndef SCANCLIENT_REPORTENTRY_INCLUDED
#define SCANCLIENT_REPORTENTRY_INCLUDED

#include <string>
#include <vector>

namespace ScanEngine
{

/// One scanned object in a report: its name and the result lines cut from its reply.
class ReportEntry
{
public:
    std::string Filename;
    std::vector<std::string> Results;
};

} // namespace ScanEngine

/// The name programs written before the engine's namespace use.
using ReportEntry = ScanEngine::ReportEntry;

#endif
