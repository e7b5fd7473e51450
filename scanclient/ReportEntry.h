#ifndef SCANCLIENT_REPORTENTRY_INCLUDED
#define SCANCLIENT_REPORTENTRY_INCLUDED

#include <string>
#include <vector>

/// One scanned object in a report: its name and the result lines cut from its reply.
class ReportEntry
{
public:
    std::string Filename;
    std::vector<std::string> Results;
};

#endif
