/*
 * Reads and writes whole files as raw bytes; readFile hides the failure that readWholeFile
 * reports.
 */
#include "support/FileText.h"

#include <fstream>
#include <stdexcept>

namespace support
{

std::optional<std::string> readWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string content;
    char buffer[65536];
    // The last, short read fails but still delivers bytes: 65598 bytes come as 65536, then 62, and
    // the next read yields 0 and ends the loop.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0)
        content.append(buffer, static_cast<std::size_t>(file.gcount()));
    // A failed read (EISDIR for a directory) sets badbit; a plain end of file does not.
    if (file.bad())
        return std::nullopt;
    return content;
}

std::string readFile(const std::string& path)
{
    return readWholeFile(path).value_or("");
}

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Flushing here brings out a late write error, which the destructor would swallow.
    if (!out.flush())
        throw std::runtime_error("writeFile: cannot write " + path);
}

} // namespace support
