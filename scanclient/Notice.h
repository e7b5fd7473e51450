#ifndef SCANCLIENT_NOTICE_INCLUDED
#define SCANCLIENT_NOTICE_INCLUDED

#include <string>

namespace ScanEngine
{

/// A directory the walk does not enter, told after the files handed before it.
struct Notice
{
    enum class Kind
    {
        /// It could not be read.
        Unreadable,
        /// It is on the exclusion list.
        Excluded
    };

    Kind What;
    std::string Path;
};

} // namespace ScanEngine

#endif
