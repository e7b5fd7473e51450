#include "support/TempDir.h"

#include "qztools/Exception"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace support
{

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "standin-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr)
        throw ORVEX::Exception("TempDir", "mkdtemp failed (" + std::to_string(errno) + ")");
    Path = name.data();
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
}

std::string TempDir::file(const std::string& name) const
{
    return Path + "/" + name;
}

std::string TempDir::write(const std::string& name, const std::string& content) const
{
    const std::string target = file(name);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!(out << content) || !out.flush())
        throw ORVEX::Exception("TempDir", "cannot write " + target);
    return target;
}

} // namespace support
