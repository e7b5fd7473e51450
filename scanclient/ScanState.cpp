/*
 * Writes a walk's results through references into its owner's variables, which is how const
 * methods can change them with nothing to copy back.
 */
#include "scanclient/ScanState.h"

#include "scanclient/Reports.h"

namespace ScanEngine
{

// Only the settings are held by value; what the other arguments refer to must outlive this object.
ScanState::ScanState(ScanSettings settings, const std::set<std::string>& excluded, Storage storage,
                     ScanHooks& hooks, Poco::Logger& log, ORVEX::HostLookup* lookup)
    : ScanSettings(std::move(settings)), ExcludePaths(excluded), Hooks(hooks), Log(log),
      Lookup(lookup), Records(storage)
{
}

void ScanState::reporting(const std::string& path, FileIdentity identity) const
{
    Records.Filepath = path;
    Records.Scanned = identity;
}

void ScanState::addToVirusReport(std::string name, const std::string& reply) const
{
    Reports::addInfected(Records.VirusReport, std::move(name), reply);
}

void ScanState::addToErrorReport(std::string name, const std::string& reply) const
{
    Reports::addFailed(Records.ErrorReport, std::move(name), reply);
}

// Overwrites the previous object's values, so it must run before the hooks that read them.
void ScanState::replied(Reply::Class kind, unsigned int attempts) const
{
    Records.LastClass = kind;
    Records.LastAttempts = attempts;
}

} // namespace ScanEngine
