// A program written when the engine's public types stood in the global namespace.
#include "scanclient/Detection.h"
#include "scanclient/FileIdentity.h"
#include "scanclient/Reply.h"
#include "scanclient/ReportEntry.h"
#include "scanclient/ScanClient.h"

#include <string>
#include <type_traits>
#include <vector>

// Holds only if the global name is the very same type, not a copy or a derived class; otherwise
// the build stops here.
static_assert(std::is_same_v<Detection, ScanEngine::Detection>);
static_assert(std::is_same_v<FileIdentity, ScanEngine::FileIdentity>);
static_assert(std::is_same_v<ReportEntry, ScanEngine::ReportEntry>);
static_assert(std::is_same_v<Reply::Class, ScanEngine::Reply::Class>);

class OldClient : public ScanClient
{
public:
    OldClient() : ScanClient("/tmp/lumsock", Poco::Logger::get("old"), "old") {}

    void OnScanDone(std::string& reply) override
    {
        const FileIdentity seen = scannedIdentity();
        // Compiles only while the identity can be made from these two values in braces and
        // compared with ==.
        const bool same = seen == FileIdentity{seen.Device, seen.Inode};
        const std::vector<Detection::Result> found = Detection::results(reply, getFilepath());
        // The check for empty must come before back(), which is undefined on an empty vector.
        if (same && Reply::classify(reply) == lastClass() && found.empty() && !VirusReport.empty())
            Kept.push_back(VirusReport.back());
    }

    std::vector<ReportEntry> Kept;
};
