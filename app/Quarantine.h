#ifndef APP_QUARANTINE_INCLUDED
#define APP_QUARANTINE_INCLUDED

#include "app/Descriptor.h"
#include "scanclient/FileIdentity.h"
#include "scanclient/Reply.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace Poco
{
class Logger;
}

class QuarantineManifest;
class QuarantineRecord;

/// --move DIR and --copy DIR: each file that the server definitely found infected is moved or
/// copied into the folder, after its report line, and recorded in the folder's manifest
/// first. Nothing in the folder is ever replaced, and a file is only touched while it is the
/// one the walk saw.
class Quarantine
{
public:
    enum class Mode
    {
        Move,
        Copy
    };

    /// What fileDone did with a file: Action "moved" or "copied" with the Name it got in the
    /// folder, "not-moved" or "not-copied" with the Reason; an empty Action for a file it
    /// left alone, not being infected.
    struct Done
    {
        std::string Action;
        std::string Name;
        std::string Reason;
    };

    Quarantine(Mode mode, const std::string& dir, Poco::Logger& log);
    ~Quarantine();
    Quarantine(const Quarantine&) = delete;
    Quarantine& operator=(const Quarantine&) = delete;

    /// Before the scan: refuses a folder inside a scanned tree (or holding one), or one that
    /// anyone but root and this user could change (it or a folder above it theirs, or
    /// writable by others), makes it 0700 when it is new, opens it without following a link,
    /// and its manifest. Throws std::runtime_error.
    void open(const std::vector<std::string>& roots);
    /// Once open: throws std::runtime_error when the folder lies inside the tree of root, or
    /// holds it; for a tree known only once the scan has begun (a list's).
    void refuseTree(const std::string& root) const;
    /// After a file's report line, on the walk's thread: acts on a definite hit (kind, the
    /// class the engine gave the reply, is infected) and says on standard error what it did,
    /// or why not, and returns it. Never throws.
    Done fileDone(const std::string& path, ScanEngine::FileIdentity scanned,
                  ScanEngine::Reply::Class kind, const std::string& reply);

private:
    /// A scanned file found again at its path, with the status it has now.
    struct Found
    {
        Descriptor Parent;
        std::string Base;
        Descriptor Entry;
        struct stat Status;
        /// What the walk saw of it, which it was found to still be.
        ScanEngine::FileIdentity Scanned;
    };

    /// The name in the folder it got; throws std::runtime_error with the reason it got none.
    std::string act(const std::string& path, ScanEngine::FileIdentity scanned,
                    const std::string& reply);
    static Found find(const std::string& path, ScanEngine::FileIdentity scanned);
    /// Throws "changed since it was scanned" unless the open file is still the one scanned.
    static void checkUnchanged(int file, ScanEngine::FileIdentity scanned);
    /// The folder's name for the file on the n-th try: its own name, then with ".n".
    static std::string candidate(const std::string& base, unsigned int n);
    /// Moves the file by one rename; none when it is on another file system.
    std::optional<std::string> renameInto(const Found& file, QuarantineRecord& record);
    std::string copyInto(const Found& file, QuarantineRecord& record);
    /// Throws "changed since it was scanned" unless the open file is still the one scanned,
    /// having removed its copy of that name from the folder and taken back its record.
    void dropIfChanged(int source, ScanEngine::FileIdentity scanned, const std::string& name);
    /// Throws unless the name in the folder holds the file scanned; moves it back first, or
    /// when it cannot, records what stays as it is.
    void checkMoved(const Found& file, const std::string& name, QuarantineRecord& record) const;
    /// Replaces the record just appended of name in the folder by one with the owner, mode
    /// and size it has; takes it back when they cannot be read.
    void recordAsItIs(const std::string& name, QuarantineRecord& record) const;
    /// The folder, made 0700 when missing, once it and every folder above it are found to be
    /// root's or this user's alone.
    Descriptor openFolder() const;
    /// Records the file under the first free name and gives it that name by rename, which
    /// never replaces and gives 0 or the errno; the name, and in error the rename's result.
    std::string place(const std::string& base, QuarantineRecord& record,
                      const std::function<int(const std::string&)>& rename, int& error);
    /// "--move " or "--copy ", for the texts of errors.
    std::string option() const;
    /// The folder's path, for a check against the scanned trees, before it need exist.
    std::string realFolder() const;

    const Mode Action;
    std::string Dir;
    /// The folder's real path, taken when it was opened.
    std::string Real;
    Poco::Logger& Log;
    Descriptor Folder;
    std::unique_ptr<QuarantineManifest> Manifest;
    /// For each name, the suffixes below this one were found taken.
    std::map<std::string, unsigned int> Taken;
};

#endif
