#ifndef APP_QUARANTINEMANIFEST_INCLUDED
#define APP_QUARANTINEMANIFEST_INCLUDED

#include "app/Descriptor.h"

#include <string>
#include <vector>

class QuarantineRecord;

/// The manifest of a quarantine folder: the file lumclient.manifest in it, one record per line
/// (QuarantineRecord), each appended and synced before what it records is done.
class QuarantineManifest
{
public:
    static const std::string NAME;

    /// Opens the manifest of the open folder dir (shown as folder), made (0600, with a comment
    /// line that names the fields) when create is set and it is missing; throws
    /// std::runtime_error, also for a manifest another user could have written: a link, not a
    /// regular file, not this user's, not of mode 0600.
    QuarantineManifest(int dir, bool create, const std::string& folder);

    /// Appends the record and syncs it; a record that cannot be written whole is taken back
    /// and the failure thrown.
    void append(const QuarantineRecord& record);
    /// Takes the last record appended back, for what it recorded was not done after all.
    void takeBack();
    /// The last record whose name in the folder is name; false when there is none.
    bool last(const std::string& name, QuarantineRecord& found) const;
    /// Every record, in the order they were written.
    std::vector<QuarantineRecord> records() const;
    /// A quarantine folder for reading its manifest: reached without a link that another user
    /// could have made, and it and every folder above it root's or this user's alone; opened
    /// for reading. Throws std::runtime_error naming the folder and why.
    static Descriptor trustedFolder(const std::string& path);

private:
    void write(const std::string& text);

    Descriptor File;
    /// The size before the last record appended; -1 when there is none to take back.
    off_t BeforeLast = -1;
};

#endif
