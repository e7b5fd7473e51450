#ifndef SCANCLIENT_REPORTER_INCLUDED
#define SCANCLIENT_REPORTER_INCLUDED

#include "scanclient/AnsweredFile.h"

#include <string>

/// What the ways of dispatching a file ask of the engine, always on the walk's thread.
class Reporter
{
public:
    virtual ~Reporter() = default;

    /// Asks about a file now, one attempt after the other, and reports it.
    virtual void askNow(std::string path) = 0;
    /// Reports a file whose attempts were made meanwhile.
    virtual void report(AnsweredFile& file) = 0;
    virtual void notice(const std::string& text) = 0;
    /// The request for a file's path.
    virtual std::string request(const std::string& path) const = 0;
};

#endif
