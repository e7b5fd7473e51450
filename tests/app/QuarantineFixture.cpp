/*
 * Describes folders, files and manifests as plain strings and maps, so that a test can compare a
 * whole state in one step. The helpers leave out the manifest's own entry in a folder and the time
 * of a record, which no test can foretell. Two more methods run a script on a tmpfs that exists
 * only within a mount namespace of its own, after a probe has told whether that is allowed here.
 */
#include "QuarantineFixture.h"

#include "support/FileText.h"
#include "support/TestContent.h"

#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const std::string HEADER = "# lumclient quarantine manifest: TIME\tACTION\tORIGINAL\tNAME\tSIZE\t"
                           "MODE\tOWNER\tGROUP\tREPLY\tFOLDERDEVICE\tFOLDERINODE";

} // namespace

const std::string MANIFEST = "lumclient.manifest";

std::string octal(mode_t mode)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned int>(mode & 07777));
    return text;
}

/// What a folder holds but its manifest: each name, then its mode and its content, or the
/// target of a link, or "dir" for a folder.
std::map<std::string, std::string> holding(const std::string& dir)
{
    std::map<std::string, std::string> found;
    DIR* listing = ::opendir(dir.c_str());
    // A folder that cannot be opened looks like an empty one here.
    if (listing == nullptr)
        return found;
    while (const dirent* entry = ::readdir(listing))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == MANIFEST)
            continue;
        const std::string path = dir + "/" + name;
        struct stat status = {};
        ::lstat(path.c_str(), &status);
        if (S_ISLNK(status.st_mode))
        {
            // readlink() writes no end mark: the zeroed buffer and the byte held back supply it.
            char target[4096] = {};
            ::readlink(path.c_str(), target, sizeof target - 1);
            found[name] = std::string("-> ") + target;
        }
        else if (S_ISDIR(status.st_mode))
            found[name] = "dir";
        else
            found[name] = octal(status.st_mode) + " " + support::readFile(path);
    }
    ::closedir(listing);
    return found;
}

/// The records of a folder's manifest, each without its time; the comment line first checked.
std::vector<std::string> records(const std::string& dir)
{
    std::vector<std::string> all = lines(support::readWholeFile(dir + "/" + MANIFEST).value_or(""));
    // A missing manifest reads as no lines and so fails here too.
    if (all.empty() || all.front() != HEADER)
    {
        ADD_FAILURE() << dir << ": no manifest header";
        return all;
    }
    all.erase(all.begin());
    // With no TAB, find() gives npos, and npos + 1 is 0: the line stays whole.
    for (std::string& line : all)
        line.erase(0, line.find('\t') + 1);
    return all;
}

std::string mode(const std::string& path)
{
    struct stat status = {};
    if (::lstat(path.c_str(), &status) != 0)
        return "gone";
    return octal(status.st_mode);
}

std::string found(const std::string& path)
{
    return "standin: " + path + ": EICAR-Test-File";
}

std::string Quarantine::mountUnavailable()
{
    static const std::string reason = []
    {
        // r keeps the result of mount and umount, which rmdir would otherwise replace.
        const std::string probe = "d=$(mktemp -d) && mount -t tmpfs -o size=16k tmpfs \"$d\" && "
                                  "umount \"$d\"; r=$?; rmdir \"$d\"; exit $r";
        // Root needs only the mount namespace; another user also gets a user namespace in which it
        // is root.
        const ProcessResult result = runProcess(
            {"/usr/bin/env", "unshare", ::getuid() == 0 ? "-m" : "-rm", "bash", "-c", probe},
            ProcessOptions{});
        return result.status == 0 ? std::string()
                                  : "no tmpfs in a mount namespace of our own: " + result.err;
    }();
    return reason;
}

ProcessResult Quarantine::inMountNamespace(const std::string& mountPoint, const std::string& size,
                                           const std::string& script)
{
    ProcessOptions options;
    options.env["LUMCLIENT_CONFIG"] = Config;
    options.env["LUMCLIENT"] = LUMCLIENT_BIN;
    // The mount point stands in single quotes and must hold none itself. The script runs only once
    // mount has succeeded.
    return runProcess({"/usr/bin/env", "unshare", ::getuid() == 0 ? "-m" : "-rm", "bash", "-c",
                       "mount -t tmpfs -o size=" + size + ",mode=0755 tmpfs '" + mountPoint +
                           "' && { " + script + "; }"},
                      options);
}
