/*
 * Turns server replies into report records and renders those records as plain text, a closing
 * summary and an XML document. A reply is cut into result lines once, when its object is recorded,
 * and both renderings work from the stored lines. The text repeats them as stored, while the XML
 * takes them apart at their colons to find engine, file and virus. Nothing is kept between calls:
 * the caller owns the record vectors.
 */
#include "scanclient/Reports.h"

#include "scanclient/Detection.h"
#include "scanclient/XMLText.h"

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/DOMWriter.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Text.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/String.h>
#include <Poco/StringTokenizer.h>
#include <Poco/XML/XMLWriter.h>

#include <sstream>
#include <string_view>

namespace ScanEngine
{

namespace
{

const std::string RULE(40, '=');

using Poco::XML::AutoPtr;
using Poco::XML::Document;
using Poco::XML::Element;

void appendTextElement(Document& document, Element& parent, const std::string& name,
                       const std::string& text)
{
    // The name can be a field of the server's reply and the text a path, so both pass through
    // XMLText first. AutoPtr gives up this function's reference at the end; the parent keeps its
    // own.
    AutoPtr<Element> element = document.createElement(XMLText::name(name));
    AutoPtr<Poco::XML::Text> content = document.createTextNode(XMLText::text(text));
    element->appendChild(content);
    parent.appendChild(element);
}

void appendDetection(Document& document, Element& root, const std::string& engine,
                     const std::string& file, const std::string& virus)
{
    AutoPtr<Element> result = document.createElement("result");
    appendTextElement(document, *result, "engine", engine);
    appendTextElement(document, *result, "file", file);
    appendTextElement(document, *result, "virus", virus);
    root.appendChild(result);
}

/// "ENGINE: PATH: VIRUS" naming the scanned file itself, whose path holds a ':' or a TAB and
/// so cannot be told by the count of fields or kept whole by trimming; false for any other line.
bool appendNamedDetection(Document& document, Element& root, const std::string& line,
                          const std::string& filename)
{
    if (filename.find_first_of(":\t") == std::string::npos)
        return false;
    const std::string entry = Poco::trimLeft(line);
    const std::string::size_type end = Detection::namedFileEnd(entry, filename);
    if (end == std::string::npos)
        return false;
    // The second colon is looked for from end on, so that colons inside the path are passed over:
    // for the file "/a:b", the line "Eng: /a:b: Worm" gives engine "Eng" and virus "Worm".
    appendDetection(document, root, Poco::trim(entry.substr(0, entry.find(':'))), filename,
                    Poco::trim(entry.substr(entry.find(':', end) + 1)));
    return true;
}

void appendResultLine(Document& document, Element& root, const std::string& line,
                      const std::string& filename)
{
    // Tried before the split, because a colon in the path would raise the field count and pick the
    // wrong case below.
    if (appendNamedDetection(document, root, line, filename))
        return;
    // Trimming also takes off the tab that addInfected puts in front. Empty fields are kept, so
    // "a::b" counts as three.
    const Poco::StringTokenizer fields(line, ":", Poco::StringTokenizer::TOK_TRIM);
    switch (fields.count())
    {
    case 2:
        appendTextElement(document, root, fields[0], fields[1]);
        break;
    case 3:
        appendDetection(document, root, fields[0], fields[1], fields[2]);
        break;
    case 4:
        // The rest is joined again without the spaces that were trimmed: "a: b: c: d" becomes an
        // element a that holds "b:c:d".
        appendTextElement(document, root, fields[0], fields[1] + ":" + fields[2] + ":" + fields[3]);
        break;
    default:
        // A line with any other count is left out of the XML; the text report still shows it.
        break;
    }
}

std::string fragment(const ReportEntry& entry)
{
    AutoPtr<Document> document = new Document;
    AutoPtr<Element> root = document->createElement("scanreport");
    document->appendChild(root);
    appendTextElement(*document, *root, "filename", entry.Filename);
    for (const std::string& line : entry.Results)
        appendResultLine(*document, *root, line, entry.Filename);

    Poco::XML::DOMWriter writer;
    // No XML declaration is asked for, so the writer gives the bare element and xml() can set many
    // fragments below its single declaration.
    writer.setOptions(Poco::XML::XMLWriter::PRETTY_PRINT);
    std::ostringstream out;
    writer.writeNode(out, document);
    return XMLText::toLatin1(out.str());
}

} // namespace

void Reports::add(std::vector<ReportEntry>& report, std::string name, const std::string& reply,
                  const std::string& lead)
{
    ReportEntry entry;
    // From here on name is moved from, so the cutting below reads entry.Filename.
    entry.Filename = std::move(name);
    for (const std::string_view piece : Detection::entries(reply, entry.Filename))
    {
        std::string line;
        line.reserve(lead.size() + piece.size());
        entry.Results.push_back(std::move(line.append(lead).append(piece)));
    }
    // Whole or not at all.
    report.push_back(std::move(entry));
}

void Reports::addInfected(std::vector<ReportEntry>& report, std::string name,
                          const std::string& reply)
{
    // The result lines of an infection stand indented below its name.
    add(report, std::move(name), reply, "\t");
}

void Reports::addFailed(std::vector<ReportEntry>& report, std::string name,
                        const std::string& reply)
{
    add(report, std::move(name), reply, "");
}

std::string Reports::text(const std::vector<ReportEntry>& report, const NameShown& shown)
{
    std::string text;
    for (const ReportEntry& entry : report)
    {
        text += RULE + "\n" + shown(entry.Filename) + "\n";
        for (const std::string& line : entry.Results)
            text += line + "\n";
    }
    return text;
}

std::string Reports::summary(const std::vector<ReportEntry>& virusReport,
                             const std::vector<ReportEntry>& errorReport, unsigned long files,
                             const Poco::Timespan& elapsed, const NameShown& shown)
{
    // Viruses and errors are counted by their records, not by the engine's counters. An elapsed
    // time of 90.5 seconds prints as 00:01:30.500.
    return text(virusReport, shown) + text(errorReport, shown) + RULE + "\n" +
           std::to_string(files) + " Files scanned.\n" + std::to_string(virusReport.size()) +
           " Viruses found.\n" + std::to_string(errorReport.size()) + " Errors.\n" + "in " +
           Poco::DateTimeFormatter::format(elapsed, "%H:%M:%S.%i") + "\n";
}

std::string Reports::xml(const std::vector<ReportEntry>& virusReport)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<lumreport>\n";
    for (const ReportEntry& entry : virusReport)
        xml += fragment(entry);
    return xml + "</lumreport>\n";
}

} // namespace ScanEngine
