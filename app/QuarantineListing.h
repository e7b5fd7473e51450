#ifndef APP_QUARANTINELISTING_INCLUDED
#define APP_QUARANTINELISTING_INCLUDED

#include <string>

/// --list DIR: the manifest of a quarantine folder as a table an administrator reads.
class QuarantineListing
{
public:
    /// A header line, then one line per record in the order they were written: time,
    /// action, whether the file is still in the folder under its name (only the last record of
    /// a name can say yes), the name, the original path; TAB between them, each field escaped
    /// as the manifest writes it. Throws std::runtime_error for a folder or manifest that the
    /// quarantine would not trust.
    static std::string table(const std::string& folder);
};

#endif
