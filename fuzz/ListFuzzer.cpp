// A list of paths through FileList, the way --file-list reads it, and each entry through the
// exclusion rule of the walk's starts: the entries are the list's pieces between delimiters,
// the empty ones skipped, whole and in order; a list of lines stops with its error at the
// first piece that holds a NUL, numbered among all pieces; what the rule finds above an entry
// is an excluded directory its text begins with. Input: a flag byte (bit 0: NUL-ended
// entries, as -0 reads them), then the list, any bytes.

#include "app/FileList.h"
#include "scanclient/Exclusions.h"

#include <Poco/Exception.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace
{

[[noreturn]] void fail(const std::string& what, const std::string& detail)
{
    std::fprintf(stderr, "invariant broken: %s\n[%s]\n", what.c_str(), detail.c_str());
    std::abort();
}

/// The list in a file of memory, for FileList to open by name.
class MemoryFile
{
public:
    explicit MemoryFile(const std::string& content) : Fd(::memfd_create("list", MFD_CLOEXEC))
    {
        if (Fd < 0 ||
            ::write(Fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
            fail("a memory file", content);
    }
    ~MemoryFile() { ::close(Fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::string name() const { return "/proc/self/fd/" + std::to_string(Fd); }

private:
    int Fd;
};

/// What the list should give: its pieces, and the number of the first that holds a NUL in
/// a list of lines (0 for none), where the entries stop.
std::vector<std::string> pieces(const std::string& list, char delimiter, std::size_t& nulAt)
{
    std::vector<std::string> entries;
    std::string piece;
    std::size_t number = 0;
    nulAt = 0;
    for (std::size_t i = 0; i <= list.size(); ++i)
    {
        if (i < list.size() && list[i] != delimiter)
        {
            piece += list[i];
            continue;
        }
        if (i == list.size() && piece.empty())
            break;
        ++number;
        if (delimiter != '\0' && piece.find('\0') != std::string::npos)
        {
            nulAt = number;
            break;
        }
        if (!piece.empty())
            entries.push_back(piece);
        piece.clear();
    }
    return entries;
}

void checkExclusions(const ScanEngine::Exclusions& excluded, const std::string& entry)
{
    const std::string above = excluded.above(entry);
    if (above.empty())
        return;
    if (above.back() != '/' || above.size() >= entry.size() ||
        entry.compare(0, above.size(), above) != 0 || !excluded.excludes(above))
        fail("an excluded directory that the entry lies below", entry + " below " + above);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const std::set<std::string> directories{"/", "/srv/", "/srv/cache/", "a/", "a//b/"};
    static const ScanEngine::Exclusions excluded(directories);
    const char delimiter = (data[0] & 1) != 0 ? '\0' : '\n';
    const std::string list(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::size_t nulAt = 0;
    const std::vector<std::string> expected = pieces(list, delimiter, nulAt);

    const MemoryFile file(list);
    FileList entries(file.name(), delimiter);
    std::vector<std::string> got;
    std::string entry;
    try
    {
        while (entries.next(entry))
        {
            got.push_back(entry);
            checkExclusions(excluded, entry);
        }
        if (nulAt != 0)
            fail("a NUL in a list of lines is an error", list);
    }
    catch (const std::runtime_error& e)
    {
        const std::string told = "a NUL byte in list entry " + std::to_string(nulAt) + " of " +
                                 file.name() + ": use -0 for a list that find -print0 writes";
        if (nulAt == 0 || e.what() != told)
            fail("the NUL's error names its entry", e.what());
    }
    if (got != expected)
        fail("the entries are the list's pieces", list);
    return 0;
}
