#ifndef APP_FOLDERWALK_INCLUDED
#define APP_FOLDERWALK_INCLUDED

#include "app/Descriptor.h"

#include <optional>
#include <string>
#include <sys/types.h>

/// Opens a folder by its absolute path one component at a time from the root, so that no one
/// who can write a folder on the way can send the walk elsewhere: a symbolic link is followed
/// only where root or this user made it in a folder no one else can write (a merged /usr's
/// /bin), and "." and ".." are refused. Failures are thrown as
/// std::runtime_error naming the place and why.
class FolderWalk
{
public:
    /// The folder, opened with O_PATH.
    static Descriptor open(const std::string& path);
    /// An absolute path cut at its last '/': its folder ("/" for an entry of the root) and its
    /// last name (empty for a path that ends in '/').
    struct Split
    {
        std::string Folder;
        std::string Name;
    };
    static Split split(const std::string& path);
    /// The path of name in folder.
    static std::string joined(const std::string& folder, const std::string& name);
    /// A folder's path as the user gave it, made absolute after the current directory and
    /// without trailing slashes.
    static std::string absolute(const std::string& path);

    /// What the folder a trusted walk ends in is to what must be trusted.
    enum class End
    {
        /// The folder itself: it may not be shared even with the sticky bit.
        Itself,
        /// The folder above it: it may be, as any other on the way.
        Above
    };
    /// The same, and every folder met belongs to root or to owner and is writable by no one
    /// else; one with the sticky bit (a shared temporary folder) may stand on the way, but
    /// not be the folder itself.
    static Descriptor trusted(const std::string& path, uid_t owner, End end = End::Itself);
    /// The folder opened for reading, from one opened with O_PATH; throws.
    static Descriptor readable(int folder, const std::string& path);
    /// Throws unless the folder's status, shown as path, is one that only root or owner can
    /// change: theirs, writable by no one else (sticky allowed unless last).
    static void checkOwner(const struct stat& status, const std::string& path, uid_t owner,
                           bool last);

private:
    FolderWalk(std::optional<uid_t> owner, End end) : Owner(owner), Ending(end) {}

    Descriptor walk(const std::string& path);
    /// Opens name below dir; false, nothing opened, when it is a link to follow.
    bool step(Descriptor& dir, const std::string& name, bool last, std::string& at,
              std::string& link);
    void check(int folder, const std::string& path, bool last) const;

    /// Checked as well as the links, when set.
    const std::optional<uid_t> Owner;
    const End Ending;
};

#endif
