#ifndef SCANCLIENT_XMLTEXT_INCLUDED
#define SCANCLIENT_XMLTEXT_INCLUDED

#include <string>

namespace ScanEngine
{

/// Makes arbitrary bytes safe for the XML report, whose header promises ISO-8859-1.
class XMLText
{
public:
    /// Valid UTF-8 holding only characters an XML document may hold. Valid UTF-8 stays as
    /// it is; a byte that is not part of valid UTF-8 is read as its Latin-1 character; a
    /// character no XML document may hold becomes U+FFFD.
    static std::string text(const std::string& bytes);
    /// A valid XML element name in UTF-8 that ISO-8859-1 can carry: a valid name stays as
    /// it is; other characters become '_'; a name that cannot start as it does gets a
    /// leading '_'; an empty name becomes "_".
    static std::string name(const std::string& bytes);
    /// UTF-8 writer output as ISO-8859-1: characters above U+00FF, and CR (which a parser
    /// would turn into LF), become character references.
    static std::string toLatin1(const std::string& utf8);
};

} // namespace ScanEngine

#endif
