#ifndef TESTS_APP_QUARANTINEFIXTURE_INCLUDED
#define TESTS_APP_QUARANTINEFIXTURE_INCLUDED

#include "EndToEnd.h"

#include "support/TestContent.h"

#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

extern const std::string MANIFEST;

std::string octal(mode_t mode);
/// What a folder holds but its manifest: each name, then its mode and its content, or the
/// target of a link, or "dir" for a folder.
std::map<std::string, std::string> holding(const std::string& dir);
/// The records of a folder's manifest, each without its time; the comment line first checked.
std::vector<std::string> records(const std::string& dir);
/// The permission bits of what path names (not followed), or "gone".
std::string mode(const std::string& path);
/// The stand-in's reply for an infected file.
std::string found(const std::string& path);

/// A scan's folder and files for --move, --copy and --restore.
class Quarantine : public EndToEnd
{
protected:
    std::string infected(const std::string& name, mode_t fileMode = 0644)
    {
        const std::string path = file(name, support::testSignature());
        ::chmod(path.c_str(), fileMode);
        return path;
    }

    /// Why a test cannot mount a file system of its own here; empty when it can.
    static std::string mountUnavailable();
    /// Runs script (bash) in a mount namespace of its own, with a tmpfs of size at mountPoint.
    ProcessResult inMountNamespace(const std::string& mountPoint, const std::string& size,
                                   const std::string& script);
};

#endif
