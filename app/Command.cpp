/*
 * Sorts a command text into a scan or a raw command by the part before its first ':', keeping the
 * full text either way.
 */
#include "app/Command.h"

#include <Poco/StringTokenizer.h>

Command::Command(Kind kind, std::string text, std::string triggerName, std::string pattern)
    : CommandKind(kind), Text(std::move(text)), TriggerName(std::move(triggerName)),
      Pattern(std::move(pattern))
{
}

Command Command::parse(const std::string& text)
{
    const std::string::size_type colon = text.find(':');
    const std::string head = text.substr(0, colon);
    std::string rest = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    if (head == "scan")
        return Command(Kind::Scan, text, std::string(), std::move(rest));
    // Option 0 keeps empty fields, so "#scan:x" is still a scan, with an empty trigger name.
    // "a#scan#b:x" gives trigger "a" and pattern "x".
    const Poco::StringTokenizer fields(head, "#", 0);
    if (fields.count() >= 2 && fields[1] == "scan")
        return Command(Kind::Scan, text, fields[0], std::move(rest));
    return Command(Kind::Raw, text, std::string(), std::move(rest));
}
