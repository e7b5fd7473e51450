/*
 * Answers a request from its text and, for a scan, from the file it names. A trigger in front of a
 * scan is stripped first; then a scan path leads to the file check, and any other text is matched
 * whole against the few fixed commands. The parsers are static and keep no state, so a request can
 * be classified without a responder.
 */
#include "support/DefaultResponder.h"

#include "support/FileText.h"
#include "support/TestContent.h"

#include <filesystem>

namespace support
{

namespace
{

const std::string scanPrefix = "scan:";
const std::string bootPrefix = "scanboot:";

bool startsWith(const std::string& text, const std::string& prefix)
{
    // Text shorter than the prefix compares unequal, so no length check is needed.
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool isUntriggeredScan(const std::string& request)
{
    return startsWith(request, scanPrefix) || startsWith(request, bootPrefix);
}

} // namespace

DefaultResponder::DefaultResponder(bool fast) : Fast(fast)
{
}

std::string DefaultResponder::withoutTrigger(const std::string& request)
{
    // A '#' inside a scanned path is not a trigger.
    if (isUntriggeredScan(request))
        return request;
    const std::size_t hash = request.find('#');
    if (hash == std::string::npos)
        return request;
    // Only the first '#' is tried: "t#scan:/a#b" becomes "scan:/a#b", while "x#version" stays
    // whole and ends as an unknown command.
    const std::string rest = request.substr(hash + 1);
    return isUntriggeredScan(rest) ? rest : request;
}

bool DefaultResponder::isScanRequest(const std::string& request)
{
    return isUntriggeredScan(withoutTrigger(request));
}

std::optional<std::string> DefaultResponder::scanPath(const std::string& request)
{
    std::string command = withoutTrigger(request);
    if (!startsWith(command, scanPrefix))
        return std::nullopt;
    command.erase(0, scanPrefix.size());
    return command;
}

std::string DefaultResponder::answer(const std::string& request) const
{
    // An empty path still counts as a scan, so a bare "scan:" never reaches the unknown command
    // reply.
    if (const std::optional<std::string> path = scanPath(request))
        return Fast ? "OK" : scanFile(*path);
    const std::string command = withoutTrigger(request);
    if (command == "scanboot:0")
        return "OK";
    if (command == "version")
        return "lumserver-standin 0.1.0";
    return "ERROR: unknown command";
}

std::string DefaultResponder::scanFile(const std::string& path) const
{
    // A relative path would depend on the stand-in's working directory; opening a FIFO
    // without a writer would block for ever, and a device may never end.
    std::error_code error;
    // With an error code passed, is_regular_file returns false for a missing file instead of
    // throwing.
    const bool readable =
        !path.empty() && path.front() == '/' && std::filesystem::is_regular_file(path, error);
    const std::optional<std::string> content = readable ? readWholeFile(path) : std::nullopt;
    if (!content)
        return "ERROR: cannot read " + path;
    if (content->find(testSignature()) != std::string::npos)
        return "standin: " + path + ": EICAR-Test-File";
    return "OK";
}

} // namespace support
