#ifndef SCANCLIENT_DISPATCH_INCLUDED
#define SCANCLIENT_DISPATCH_INCLUDED

#include "scanclient/FileIdentity.h"
#include "scanclient/Notice.h"

#include <functional>
#include <string>

namespace ScanEngine
{

/// Where the walk hands its files and notices, in walk order: asked about at once, or in
/// flight. Whichever it is, the hooks and the log see them in that order.
class Dispatch
{
public:
    virtual ~Dispatch() = default;

    /// A file, levels directory levels below the start of the walk, and which file the walk
    /// saw at the path.
    virtual void file(std::string path, unsigned int levels, FileIdentity identity) = 0;
    /// A notice of the walk, told after the files handed before it.
    virtual void notice(Notice notice) = 0;
    /// Reports every file handed so far.
    virtual void settle() = 0;
    /// Reports the files answered meanwhile, in walk order, until arrived() holds or none is
    /// left to wait for.
    virtual void reportUntil(const std::function<bool()>& arrived) = 0;
    /// From any thread: what arrived() tells may have changed.
    virtual void wake() = 0;
};

} // namespace ScanEngine

#endif
