// A server reply and a file name through the reports: the text reports keep every byte (cut
// at every TAB, but for a name holding a TAB where the reply names the file), the XML report
// always parses. Input: a flag byte, the file name up to the first NUL (a path
// cannot hold one), then the reply, any bytes.

#include "scanclient/ScanClient.h"
#include "scanclient/XMLText.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Node.h>
#include <Poco/Logger.h>
#include <Poco/NullChannel.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

const std::string RULE(40, '=');
const std::string HEADER = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<lumreport>\n";
const std::string FOOTER = "</lumreport>\n";

[[noreturn]] void fail(const std::string& what, const std::string& detail)
{
    std::fprintf(stderr, "invariant broken: %s\n%s\n", what.c_str(), detail.c_str());
    std::abort();
}

/// The reply cut at every TAB; an empty reply has no piece at all.
std::vector<std::string> pieces(const std::string& reply)
{
    std::vector<std::string> out;
    if (reply.empty())
        return out;
    std::string::size_type start = 0;
    for (;;)
    {
        const std::string::size_type tab = reply.find('\t', start);
        out.push_back(reply.substr(start, tab - start));
        if (tab == std::string::npos)
            return out;
        start = tab + 1;
    }
}

std::string rendering(const std::string& name, const std::vector<std::string>& lines,
                      const std::string& lead)
{
    std::string text = RULE + "\n" + name + "\n";
    for (const std::string& line : lines)
        text += lead + line + "\n";
    return text;
}

/// A client whose records can be looked at.
class Client : public ScanClient
{
public:
    using ScanClient::ScanClient;
    const std::vector<ScanEngine::ReportEntry>& viruses() const { return VirusReport; }
    const std::vector<ScanEngine::ReportEntry>& errors() const { return ErrorReport; }
};

/// The result lines of a record without their lead, checked to hold the reply's bytes: joined
/// by TABs they give the reply back, and a line keeps a TAB only inside the file's name.
std::vector<std::string> resultLines(const ScanEngine::ReportEntry& entry, const std::string& name,
                                     const std::string& reply, const std::string& lead)
{
    std::vector<std::string> lines;
    std::string joined;
    for (const std::string& result : entry.Results)
    {
        if (result.compare(0, lead.size(), lead) != 0)
            fail("a result line begins with its lead", result);
        lines.push_back(result.substr(lead.size()));
        joined += (lines.size() > 1 ? "\t" : "") + lines.back();
        if (lines.back().find('\t') != std::string::npos &&
            lines.back().find(name) == std::string::npos)
            fail("a TAB is kept only inside the file's name", lines.back());
    }
    if (joined != reply)
        fail("the result lines hold the reply", joined);
    return lines;
}

Poco::Logger& quietLogger()
{
    static Poco::Logger& log = Poco::Logger::create("fuzz", new Poco::NullChannel);
    return log;
}

const Poco::XML::Node* firstElement(const Poco::XML::Node* node)
{
    while (node != nullptr && node->nodeType() != Poco::XML::Node::ELEMENT_NODE)
        node = node->nextSibling();
    return node;
}

void checkXML(const ScanClient& client, const std::string& name, std::size_t records)
{
    const std::string xml = client.getXML();
    if (xml.compare(0, HEADER.size(), HEADER) != 0)
        fail("XML header", xml);
    if (xml.size() < HEADER.size() + FOOTER.size() ||
        xml.compare(xml.size() - FOOTER.size(), FOOTER.size(), FOOTER) != 0)
        fail("XML ending", xml);
    Poco::AutoPtr<Poco::XML::Document> document;
    try
    {
        Poco::XML::DOMParser parser;
        document = parser.parseString(xml);
    }
    catch (const Poco::Exception& e)
    {
        fail("XML does not parse: " + e.displayText(), xml);
    }
    // Result lines may add elements of any name, "scanreport" and "filename" too: only the
    // root's children are records, and a record's own file name comes first.
    std::size_t found = 0;
    for (const Poco::XML::Node* node = firstElement(document->documentElement()->firstChild());
         node != nullptr; node = firstElement(node->nextSibling()))
    {
        const Poco::XML::Node* own = firstElement(node->firstChild());
        if (node->nodeName() != "scanreport" || own == nullptr || own->nodeName() != "filename" ||
            own->innerText() != ScanEngine::XMLText::text(name))
            fail("the record and its file name survive the XML round trip", xml);
        ++found;
    }
    if (found != records)
        fail("one scanreport per virus record", xml);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned flags = data[0];
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string::size_type nul = rest.find('\0');
    const std::string name = nul == std::string::npos ? "/data/one.exe" : rest.substr(0, nul);
    const std::string reply = nul == std::string::npos ? rest : rest.substr(nul + 1);

    Client client("/nonexistent/fuzz.sock", quietLogger(), "fuzz");
    const bool virus = (flags & 1) == 0 || (flags & 2) != 0;
    const bool error = (flags & 1) != 0;
    if (virus)
        client.addToVirusReport(name, reply);
    if (error)
        client.addToErrorReport(name, reply);

    // A name without a TAB: the reply is cut at every TAB, whatever it holds.
    std::vector<std::string> lines = pieces(reply);
    if (name.find('\t') != std::string::npos)
        lines = virus ? resultLines(client.viruses().front(), name, reply, "\t")
                      : resultLines(client.errors().front(), name, reply, "");
    const std::string virusText = virus ? rendering(name, lines, "\t") : std::string();
    const std::string errorText = error ? rendering(name, lines, "") : std::string();
    if (client.getVirusReport() != virusText)
        fail("virus report", client.getVirusReport());
    if (client.getErrorReport() != errorText)
        fail("error report", client.getErrorReport());
    const std::string closing = RULE + "\n0 Files scanned.\n" + (virus ? "1" : "0") +
                                " Viruses found.\n" + (error ? "1" : "0") +
                                " Errors.\nin 00:00:00.000\n";
    if (client.getReport() != virusText + errorText + closing)
        fail("whole report", client.getReport());
    checkXML(client, name, virus ? 1 : 0);
    return 0;
}
