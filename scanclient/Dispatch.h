#ifndef SCANCLIENT_DISPATCH_INCLUDED
#define SCANCLIENT_DISPATCH_INCLUDED

#include <string>

/// Where the walk hands its files and notices, in walk order: asked about at once, or in
/// flight. Whichever it is, the hooks and the log see them in that order.
class Dispatch
{
public:
    virtual ~Dispatch() = default;

    /// A file, levels directory levels below the start of the walk.
    virtual void file(std::string path, unsigned int levels) = 0;
    /// A notice of the walk, logged after the files handed before it.
    virtual void notice(std::string text) = 0;
    /// Reports every file handed so far.
    virtual void settle() = 0;
    /// The walk ends by a failure: the files answered by now are reported, the exchanges
    /// still under way are shut down and their files dropped.
    virtual void fail() = 0;
};

#endif
