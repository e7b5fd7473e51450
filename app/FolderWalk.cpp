/*
 * Resolves an absolute path itself, holding each folder by a descriptor while the next name is
 * opened below it, so that renaming a folder already passed changes nothing. walk keeps the names
 * still to go in a queue; step either enters a folder or hands back a link's target, whose names
 * go to the front of that queue. open checks only the links, while trusted also has check test the
 * owner and mode of each folder entered, the root included.
 */
#include "app/FolderWalk.h"

#include "app/FileMover.h"

#include <Poco/Path.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

/// The links one walk follows at most, as the kernel's own resolution does.
constexpr unsigned int MOST_LINKS = 40;

std::deque<std::string> componentsOf(const std::string& path)
{
    std::deque<std::string> components;
    for (std::string::size_type start = 0; start < path.size();)
    {
        const std::string::size_type slash = path.find('/', start);
        const std::string::size_type end = slash == std::string::npos ? path.size() : slash;
        if (end > start)
            components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

bool mine(uid_t uid, uid_t owner)
{
    return uid == 0 || uid == owner;
}

Descriptor openRoot()
{
    Descriptor root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid())
        FileMover::fail("/", errno);
    return root;
}

} // namespace

FolderWalk::Split FolderWalk::split(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    // The root keeps its slash: "/etc" gives "/" and "etc", while "/etc/ssl" gives "/etc" and
    // "ssl".
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string FolderWalk::joined(const std::string& folder, const std::string& name)
{
    return (folder == "/" ? "" : folder) + "/" + name;
}

std::string FolderWalk::absolute(const std::string& path)
{
    std::string made = Poco::Path(path).makeAbsolute().toString();
    while (made.size() > 1 && made.back() == '/')
        made.pop_back();
    return made;
}

Descriptor FolderWalk::open(const std::string& path)
{
    return FolderWalk(std::nullopt, End::Itself).walk(path);
}

Descriptor FolderWalk::trusted(const std::string& path, uid_t owner, End end)
{
    return FolderWalk(owner, end).walk(path);
}

Descriptor FolderWalk::readable(int folder, const std::string& path)
{
    // Opening "." below the descriptor reopens that same folder, without resolving its path again.
    Descriptor opened(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.valid())
        FileMover::fail(path, errno);
    return opened;
}

void FolderWalk::checkOwner(const struct stat& status, const std::string& path, uid_t owner,
                            bool last)
{
    if (!mine(status.st_uid, owner))
        throw std::runtime_error(path + " belongs to uid " + std::to_string(status.st_uid));
    const bool shared = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // Under the sticky bit, users cannot rename or remove entries of others, so such a folder may
    // stand on the way: mode 1777 passes there and is refused when last is set.
    if (shared && (last || (status.st_mode & S_ISVTX) == 0))
        throw std::runtime_error(path + " is writable by others");
}

void FolderWalk::check(int folder, const std::string& path, bool last) const
{
    if (!Owner)
        return;
    struct stat status = {};
    if (::fstat(folder, &status) != 0)
        FileMover::fail(path, errno);
    checkOwner(status, path, *Owner, last && Ending == End::Itself);
}

Descriptor FolderWalk::walk(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        throw std::runtime_error(path + ": not an absolute path");
    std::deque<std::string> todo = componentsOf(path);
    Descriptor dir = openRoot();
    std::string at = "/";
    check(dir.get(), at, todo.empty());
    for (unsigned int links = 0; !todo.empty();)
    {
        const std::string name = todo.front();
        todo.pop_front();
        std::string link;
        if (step(dir, name, todo.empty(), at, link))
            continue;
        // Counted over the whole walk, so links that point at each other end with ELOOP at the
        // 41st.
        if (++links > MOST_LINKS)
            FileMover::fail(joined(at, name), ELOOP);
        std::deque<std::string> target = componentsOf(link);
        // With x/y still to go after a link to /a/b, the queue becomes a, b, x, y. A relative
        // target goes on from the folder that holds the link.
        todo.insert(todo.begin(), target.begin(), target.end());
        if (link[0] == '/')
        {
            dir = openRoot();
            at = "/";
            check(dir.get(), at, todo.empty());
        }
    }
    return dir;
}

bool FolderWalk::step(Descriptor& dir, const std::string& name, bool last, std::string& at,
                      std::string& link)
{
    const std::string here = joined(at, name);
    if (name == "." || name == "..")
        throw std::runtime_error(here + ": \".\" or \"..\" in the path, not followed");
    Descriptor next(
        ::openat(dir.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.valid())
    {
        check(next.get(), here, last);
        dir = std::move(next);
        at = here;
        return true;
    }
    const int error = errno;
    struct stat entry = {};
    // A link opened this way gives ENOTDIR or ELOOP. Anything that is not a link fails with the
    // first error, kept before fstatat could change errno.
    if ((error != ENOTDIR && error != ELOOP) ||
        ::fstatat(dir.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(entry.st_mode))
        FileMover::fail(here, error);
    struct stat folder = {};
    const uid_t me = ::geteuid();
    // Links are judged against the user running the program, not against Owner, and the sticky bit
    // does not help: a link in a folder of mode 1777 is refused even when this user made it.
    const bool trustedLink = mine(entry.st_uid, me) && ::fstat(dir.get(), &folder) == 0 &&
                             mine(folder.st_uid, me) && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (!trustedLink)
        throw std::runtime_error(here + ": a symbolic link, not followed");
    char target[PATH_MAX];
    const ssize_t size = ::readlinkat(dir.get(), name.c_str(), target, sizeof target);
    // readlinkat cuts a long target without an error, so a full buffer counts as too long.
    if (size <= 0 || static_cast<std::size_t>(size) >= sizeof target)
        FileMover::fail(here, size < 0 ? errno : ENAMETOOLONG);
    link.assign(target, static_cast<std::size_t>(size));
    return false;
}
