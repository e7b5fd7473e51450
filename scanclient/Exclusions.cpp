#include "scanclient/Exclusions.h"

namespace ScanEngine
{

std::string Exclusions::above(const std::string& start) const
{
    if (Directories.empty())
        return std::string();
    // The start itself, a directory, is the walk's to compare as it enters it.
    for (std::string::size_type slash = start.find('/');
         slash != std::string::npos && slash + 1 < start.size(); slash = start.find('/', slash + 1))
    {
        std::string directory = start.substr(0, slash + 1);
        if (excludes(directory))
            return directory;
    }
    return std::string();
}

bool Exclusions::firstTold(const std::string& directory)
{
    return Told.insert(directory).second;
}

} // namespace ScanEngine
