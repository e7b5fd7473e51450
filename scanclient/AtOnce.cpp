/*
 * Passes each file and notice straight on to the reporter, leaving out the directory level.
 */
#include "scanclient/AtOnce.h"

#include "scanclient/Reporter.h"

namespace ScanEngine
{

void AtOnce::file(std::string path, unsigned int, FileIdentity identity)
{
    Reporting.askNow(std::move(path), identity);
}

void AtOnce::notice(Notice notice)
{
    Reporting.notice(notice);
}

} // namespace ScanEngine
