/*
 * Turns a quarantine folder's manifest into text and checks each row against the folder itself.
 * The folder is opened once: the manifest is read through that descriptor, and the same descriptor
 * later answers whether a file is still there. Nothing is written.
 */
#include "app/QuarantineListing.h"

#include "app/FolderWalk.h"
#include "app/QuarantineManifest.h"
#include "app/QuarantineRecord.h"

#include <fcntl.h>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace
{

const std::string HEADER = "TIME\tACTION\tTHERE\tNAME\tORIGINAL";

/// Whether the folder holds a regular file of that name.
bool holds(int folder, const std::string& name)
{
    struct stat status = {};
    // A link under that name, or a status that cannot be read, counts as not there.
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode);
}

} // namespace

std::string QuarantineListing::table(const std::string& folder)
{
    const std::string path = FolderWalk::absolute(folder);
    std::vector<QuarantineRecord> records;
    Descriptor dir;
    try
    {
        dir = QuarantineManifest::trustedFolder(path);
        records = QuarantineManifest(dir.get(), false, path).records();
    }
    catch (const std::runtime_error& e)
    {
        throw std::runtime_error("--list " + folder + ": " + e.what());
    }
    // A later record of a name overwrites the index of an earlier one: with x moved, restored and
    // moved again as records 0 to 2, last[x] is 2, so rows 0 and 1 say no.
    std::map<std::string, std::size_t> last;
    for (std::size_t i = 0; i < records.size(); ++i)
        last[records[i].Name] = i;
    std::string text = HEADER;
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        const QuarantineRecord& record = records[i];
        const bool there =
            last[record.Name] == i && record.Action != "restored" && holds(dir.get(), record.Name);
        text += "\n" + QuarantineRecord::escaped(record.Time) + "\t" +
                QuarantineRecord::escaped(record.Action) + "\t" + (there ? "yes" : "no") + "\t" +
                QuarantineRecord::escaped(record.Name) + "\t" +
                QuarantineRecord::escaped(record.Original);
    }
    return text;
}
