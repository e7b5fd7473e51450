#ifndef SUPPORT_DEFAULTRESPONDER_INCLUDED
#define SUPPORT_DEFAULTRESPONDER_INCLUDED

#include <optional>
#include <string>

namespace support
{

/// The stand-in's answers when no script rule applies.
///
/// "scan:PATH" reads the file: "standin: PATH: EICAR-Test-File" when it holds the test
/// signature, "ERROR: cannot read PATH" when it cannot be read or is no regular file (after
/// links) or PATH is not absolute, else "OK". "scanboot:0" gives "OK", "version" the version line,
/// any other text "ERROR: unknown command". A "NAME#" trigger in front of a scan request is
/// ignored.
class DefaultResponder
{
public:
    /// fast: every scan request is answered "OK" without reading the file.
    explicit DefaultResponder(bool fast = false);

    std::string answer(const std::string& request) const;

    /// True for "scan:PATH" and "scanboot:..." requests, with or without a trigger.
    static bool isScanRequest(const std::string& request);
    /// The request without a leading "NAME#" trigger in front of a scan or scanboot request.
    static std::string withoutTrigger(const std::string& request);
    /// PATH of a "scan:PATH" request, trigger or not; nullopt for any other request.
    static std::optional<std::string> scanPath(const std::string& request);

private:
    std::string scanFile(const std::string& path) const;

    bool Fast;
};

} // namespace support

#endif
