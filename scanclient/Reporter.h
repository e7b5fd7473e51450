#ifndef SCANCLIENT_REPORTER_INCLUDED
#define SCANCLIENT_REPORTER_INCLUDED

#include "scanclient/Notice.h"

#include <string>

namespace ScanEngine
{

class ExchangePool;
struct FileJob;

/// What the ways of dispatching a file ask of the engine, always on the walk's thread.
class Reporter
{
public:
    virtual ~Reporter() = default;

    /// Asks about a file now, one attempt after the other, and reports it.
    virtual void askNow(std::string path, FileIdentity identity) = 0;
    /// Reports a file whose attempts the pool makes or made.
    virtual void report(FileJob& file, ExchangePool& pool) = 0;
    virtual void notice(const Notice& notice) = 0;
    /// The request for a file's path.
    virtual std::string request(const std::string& path) const = 0;
};

} // namespace ScanEngine

#endif
