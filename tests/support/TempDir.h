#ifndef SUPPORT_TEMPDIR_INCLUDED
#define SUPPORT_TEMPDIR_INCLUDED

#include <string>

namespace support
{

/// A fresh private directory under the system's temporary directory, removed with all its
/// content on destruction. Short, so Unix socket paths inside it fit.
class TempDir
{
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::string& path() const { return Path; }
    /// path() + "/" + name.
    std::string file(const std::string& name) const;
    /// Creates (or replaces) file name with content; returns its path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string Path;
};

} // namespace support

#endif
