#ifndef SCANCLIENT_PATHSOURCE_INCLUDED
#define SCANCLIENT_PATHSOURCE_INCLUDED

#include <string>

/// Paths given to a walk one by one from outside, where the next may be long in coming (a
/// list read from a pipe while its writer is at work). ScanClient::scanPaths reads them on a
/// thread of its own, a few ahead at most, so that the files answered meanwhile are reported
/// without waiting for the next path.
class PathSource
{
public:
    virtual ~PathSource() = default;

    /// The next path; false at the end. Runs on the reading thread, one call at a time; what
    /// it throws ends the walk where the path would have come, once every file before it is
    /// reported.
    virtual bool next(std::string& path) = 0;
    /// From the walking thread, when the walk ends before the source does: a next that waits
    /// returns false soon, and every later one at once.
    virtual void interrupt() = 0;
};

#endif
