/*
 * Makes a uniquely named directory at construction and deletes it with its content at destruction.
 * file(), write() and mkdir() work on paths formed by joining a name to it. The destructor tries a
 * plain removal first; only when that fails does openUp() give the owner's rights back for a
 * second try.
 */
#include "support/TempDir.h"

#include "support/FileText.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace support
{

namespace
{

/// Gives the owner every right on dir and the folders below it, so that they can be removed.
void openUp(const std::filesystem::path& dir)
{
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    // The rights on dir come first: without them its entries could not be listed. symlink_status()
    // does not follow links, so a link to a folder elsewhere is not descended into.
    for (fs::directory_iterator entry(dir, ignored), end; entry != end; entry.increment(ignored))
        if (entry->symlink_status(ignored).type() == fs::file_type::directory)
            openUp(entry->path());
}

} // namespace

TempDir::TempDir(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp() writes the chosen name over the X's, so it needs a writable buffer that ends in a
    // null byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("TempDir: mkdtemp failed (" + std::to_string(errno) + ")");
    Path = name.data();
}

TempDir::~TempDir()
{
    std::error_code error;
    std::filesystem::remove_all(Path, error);
    if (!error)
        return;
    // Tests make folders unreadable on purpose; root removes them anyway, anyone else may not.
    openUp(Path);
    std::filesystem::remove_all(Path, error);
}

std::string TempDir::file(const std::string& name) const
{
    return Path + "/" + name;
}

std::string TempDir::write(const std::string& name, const std::string& content) const
{
    const std::string target = file(name);
    writeFile(target, content);
    return target;
}

std::string TempDir::mkdir(const std::string& name) const
{
    const std::string path = file(name);
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        throw std::runtime_error("TempDir: cannot make " + path + " (" + std::to_string(errno) +
                                 ")");
    return path;
}

} // namespace support
