#ifndef SCANCLIENT_EXCLUSIONS_INCLUDED
#define SCANCLIENT_EXCLUSIONS_INCLUDED

#include <set>
#include <string>

namespace ScanEngine
{

/// The directories a walk does not enter, each matched by the exact text of its path ending
/// in "/", as the walk builds it: below a start, the parent's path, "/" and the name; above
/// a start, the start's path up to each of its "/". Nothing is resolved.
class Exclusions
{
public:
    explicit Exclusions(const std::set<std::string>& directories) : Directories(directories) {}

    /// Whether the directory, its path ending in "/", is excluded.
    bool excludes(const std::string& directory) const { return Directories.count(directory) != 0; }
    /// The excluded directory that a start lies below, the nearest the root; empty for none.
    std::string above(const std::string& start) const;
    /// True the first time the walk tells of the directory as excluded.
    bool firstTold(const std::string& directory);

private:
    const std::set<std::string>& Directories;
    std::set<std::string> Told;
};

} // namespace ScanEngine

#endif
