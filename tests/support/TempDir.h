#ifndef SUPPORT_TEMPDIR_INCLUDED
#define SUPPORT_TEMPDIR_INCLUDED

#include <string>

namespace support
{

/// A fresh private directory under the system's temporary directory, removed with all its
/// content on destruction, folders its owner may not read or enter included. Short, so Unix
/// socket paths inside it fit.
class TempDir
{
public:
    /// Named PREFIX-XXXXXX, so that a folder left behind by a crash shows whose it was.
    explicit TempDir(const std::string& prefix = "lumt");
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::string& path() const { return Path; }
    /// path() + "/" + name.
    std::string file(const std::string& name) const;
    /// Creates (or replaces) file name with content; returns its path.
    std::string write(const std::string& name, const std::string& content) const;
    /// Creates folder name (mode 0755 less the umask) unless it exists; returns its path.
    std::string mkdir(const std::string& name) const;

private:
    std::string Path;
};

} // namespace support

#endif
