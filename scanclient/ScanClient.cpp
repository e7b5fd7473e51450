#include "scanclient/ScanClient.h"

#include "Socket/Socket"
#include "qztools/File"
#include "scanclient/XMLText.h"

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/DOMWriter.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Text.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/DirectoryIterator.h>
#include <Poco/String.h>
#include <Poco/StringTokenizer.h>
#include <Poco/Timestamp.h>
#include <Poco/Util/Application.h>
#include <Poco/XML/XMLWriter.h>

#include <cstring>
#include <string_view>
#include <sys/socket.h>

namespace
{

constexpr int ATTEMPTS = 3;
constexpr long RETRY_PAUSE_MS = 500;
constexpr long PAUSE_STEP_MS = 1000;
constexpr unsigned int MAX_CONCURRENCY = 256;
const std::string RULE(40, '=');
const std::string EMPTY_REPLY = "ERROR: empty reply";

bool isError(std::string_view reply)
{
    return reply.substr(0, 5) == "ERROR";
}

} // namespace

ScanClient::ScanClient(std::string socketPath, Poco::Logger& log, const std::string& taskName)
    : Poco::Task(taskName), FileCount(0), VirusCount(0), Log(log), pFileCount(&FileCount),
      pVirusCount(&VirusCount), SocketPath(std::move(socketPath)), Paused(false),
      ResponseTimeout(300, 0), Concurrency(1)
{
}

ScanClient::ScanClient(std::string socketPath, unsigned long& fileCount, unsigned long& virusCount)
    : Poco::Task("ScanClient"), FileCount(0), VirusCount(0),
      Log(Poco::Util::Application::instance().logger()), pFileCount(&fileCount),
      pVirusCount(&virusCount), SocketPath(std::move(socketPath)), Paused(false),
      ResponseTimeout(300, 0), Concurrency(1)
{
}

ScanClient::~ScanClient() = default;

// ---- hooks -----------------------------------------------------------------------------

void ScanClient::OnScanStart(std::string& path)
{
    Output.clear();
    Output.str(std::string());
    Output << path << '\t';
}

void ScanClient::OnVirusFound(std::string&, std::string&)
{
}

void ScanClient::OnScanDone(std::string&)
{
}

void ScanClient::OnResponse(std::string&)
{
}

void ScanClient::OnScanJobStart()
{
}

void ScanClient::OnScanJobDone()
{
}

// ---- setters and accessors -------------------------------------------------------------

void ScanClient::pause()
{
    Paused = true;
}

void ScanClient::resume()
{
    Paused = false;
}

void ScanClient::setPathList(const std::vector<std::string>& list)
{
    PathList = list;
}

void ScanClient::addScanPath(const std::string& path)
{
    PathList.push_back(path);
}

void ScanClient::addExcludePath(const std::string& path)
{
    if (path.empty())
        return;
    ExcludePaths.insert(path.back() == '/' ? path : path + "/");
}

void ScanClient::setExcludePaths(const std::string& list)
{
    for (const std::string& piece : Poco::StringTokenizer(list, "|", 0))
        addExcludePath(piece);
}

void ScanClient::setExcludePathList(const std::set<std::string>& set)
{
    ExcludePaths = set;
}

void ScanClient::setExcludePathList(const std::vector<std::string>& list)
{
    ExcludePaths.insert(list.begin(), list.end());
}

void ScanClient::setTriggerName(const std::string& name)
{
    TriggerName = name.empty() ? std::string() : name + "#";
}

std::string ScanClient::getFilepath() const
{
    return Filepath;
}

unsigned long ScanClient::getFileCount() const
{
    return *pFileCount;
}

void ScanClient::setResponseTimeout(const Poco::Timespan& timeout)
{
    ResponseTimeout = timeout;
}

Poco::Timespan ScanClient::getResponseTimeout() const
{
    return ResponseTimeout;
}

void ScanClient::setConcurrency(unsigned int n)
{
    if (n < 1 || n > MAX_CONCURRENCY)
        throw Poco::InvalidArgumentException("concurrency", std::to_string(n));
    Concurrency = n;
}

unsigned int ScanClient::getConcurrency() const
{
    return Concurrency;
}

// ---- the exchange ----------------------------------------------------------------------

std::string ScanClient::sendRequest(std::string request)
{
    ORVEX::ClientSocket socket(SocketPath.find(':') == std::string::npos ? AF_UNIX : AF_INET,
                               SOCK_STREAM);
    std::string reply;
    try
    {
        // A server that accepts and then falls silent must not hold the client forever.
        socket.setTimeout(static_cast<unsigned long>(ResponseTimeout.totalMicroseconds()));
        socket.connect(SocketPath);
        socket.send(std::move(request), 0);
        std::string chunk;
        while (socket.read(chunk) > 0)
        {
            OnResponse(chunk);
            reply += chunk;
        }
    }
    catch (const Poco::Exception& e)
    {
        Log.debug("sendRequest : " + e.displayText());
        reply = "ERROR";
    }
    catch (const ORVEX::Exception& e)
    {
        Log.debug("sendRequest : " + e.displayText());
        reply = "ERROR";
    }
    catch (...)
    {
        Log.debug("sendRequest : unknown Exception ");
        reply = "ERROR";
    }
    return reply;
}

// ---- the walk --------------------------------------------------------------------------

void ScanClient::scanPath(const std::string& path)
{
    const Poco::Timestamp start;
    scan(path);
    ElapsedTime = Poco::Timespan(start.elapsed());
}

void ScanClient::scanPaths(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
        scanPath(path);
}

void ScanClient::runTask()
{
    const Poco::Timestamp start;
    Paused = false;
    OnScanJobStart();
    for (std::size_t i = 0; i < PathList.size(); ++i)
        scan(PathList[i]);
    ElapsedTime = Poco::Timespan(start.elapsed());
    OnScanJobDone();
}

bool ScanClient::waitWhilePaused()
{
    // A cancellation ends the wait too, so a task manager shutting down is not held.
    while (Paused)
    {
        if (isCancelled() || sleep(PAUSE_STEP_MS))
            return false;
    }
    return !isCancelled();
}

void ScanClient::scan(std::string path)
{
    if (isCancelled() || !waitWhilePaused() || path.empty())
        return;
    const QZTools::File file(path);
    if (file.isSymLink())
        return;
    if (file.isDir())
        scanDirectory(std::move(path), file);
    else
        scanFile(std::move(path));
}

void ScanClient::scanDirectory(std::string path, const QZTools::File& file)
{
    if (!file.isReadable())
    {
        Log.information("ScanClient: cannot read:" + path);
        return;
    }
    const std::size_t given = path.size();
    if (path.back() != '/')
        path += '/';
    if (ExcludePaths.count(path) != 0)
    {
        Log.information("Excluding Dir: " + path);
        return;
    }
    try
    {
        Poco::DirectoryIterator it;
        if (!openListing(path, it))
        {
            Log.information("ScanClient: cannot read:" + path.substr(0, given));
            return;
        }
        // The iterator's File already holds the entry's path text (path().toString());
        // building it a second time per entry would double the listing's cost.
        for (const Poco::DirectoryIterator end; it != end; ++it)
            scan(it->path());
    }
    catch (const Poco::Exception& e)
    {
        Log.error("Error: " + e.displayText());
        throw;
    }
    catch (const ORVEX::Exception& e)
    {
        Log.error("Error: " + e.displayText());
        throw;
    }
    catch (...)
    {
        Log.error("Error: unknown Exception");
        throw;
    }
}

bool ScanClient::openListing(const std::string& path, Poco::DirectoryIterator& it)
{
    try
    {
        it = Poco::DirectoryIterator(path);
        return true;
    }
    catch (const Poco::FileException&)
    {
        // A directory removed since its status was taken is a race, not a failure of the
        // scan: it is skipped like an unreadable one. Any other refusal ends the walk.
        if (QZTools::File(path).isDir())
            throw;
        return false;
    }
}

void ScanClient::scanFile(std::string path)
{
    Filepath = path;
    OnScanStart(path);
    std::string reply = requestWithRetries("scan:", path);
    ++*pFileCount;
    record(path, reply);
}

std::string ScanClient::requestWithRetries(const char* command, const std::string& argument)
{
    std::string reply;
    for (int attempt = 1; attempt <= ATTEMPTS; ++attempt)
    {
        if (attempt > 1)
            sleep(RETRY_PAUSE_MS);
        // Built for each attempt straight into the exchange's argument: no copy per file.
        std::string request;
        request.reserve(TriggerName.size() + std::strlen(command) + argument.size());
        request.append(TriggerName).append(command).append(argument);
        reply = sendRequest(std::move(request));
        // An empty reply is no answer at all: ask again like after an error.
        if (!reply.empty() && !isError(reply))
            break;
    }
    if (reply.empty())
        return EMPTY_REPLY;
    return reply;
}

void ScanClient::record(std::string& name, std::string& reply)
{
    if (isError(reply))
    {
        addToErrorReport(name, reply);
    }
    else if (std::string_view(reply) != "OK")
    {
        addToVirusReport(name, reply);
        OnVirusFound(name, reply);
        ++*pVirusCount;
    }
    OnScanDone(reply);
}

void ScanClient::scanBootSector()
{
    std::string name = "BOOT";
    OnScanStart(name);
    std::string reply = requestWithRetries("scanboot:0", std::string());
    record(name, reply);
}

// ---- reports ---------------------------------------------------------------------------

namespace
{

ReportEntry makeEntry(std::string path, const std::string& reply, const std::string& lead)
{
    ReportEntry entry;
    entry.Filename = std::move(path);
    for (const std::string& piece : Poco::StringTokenizer(reply, "\t", 0))
        entry.Results.push_back(lead + piece);
    return entry;
}

std::string render(const std::vector<ReportEntry>& report)
{
    std::string text;
    for (const ReportEntry& entry : report)
    {
        text += RULE + "\n" + entry.Filename + "\n";
        for (const std::string& line : entry.Results)
            text += line + "\n";
    }
    return text;
}

} // namespace

void ScanClient::addToVirusReport(std::string path, std::string reply)
{
    VirusReport.push_back(makeEntry(std::move(path), reply, "\t"));
}

void ScanClient::addToErrorReport(std::string path, std::string reply)
{
    ErrorReport.push_back(makeEntry(std::move(path), reply, ""));
}

std::string ScanClient::getVirusReport() const
{
    return render(VirusReport);
}

std::string ScanClient::getErrorReport() const
{
    return render(ErrorReport);
}

std::string ScanClient::getReport() const
{
    return getVirusReport() + getErrorReport() + RULE + "\n" + std::to_string(*pFileCount) +
           " Files scanned.\n" + std::to_string(VirusReport.size()) + " Viruses found.\n" +
           std::to_string(ErrorReport.size()) + " Errors.\n" + "in " +
           Poco::DateTimeFormatter::format(ElapsedTime, "%H:%M:%S.%i") + "\n";
}

// ---- XML report ------------------------------------------------------------------------

namespace
{

using Poco::XML::AutoPtr;
using Poco::XML::Document;
using Poco::XML::Element;

void appendTextElement(Document& document, Element& parent, const std::string& name,
                       const std::string& text)
{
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

/// "ENGINE: PATH: VIRUS" naming the scanned file itself, whose path holds a ':' and so
/// cannot be told by the count of fields; false for any other line.
bool appendNamedDetection(Document& document, Element& root, const std::string& line,
                          const std::string& filename)
{
    if (filename.find(':') == std::string::npos)
        return false;
    const std::string::size_type colon = line.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string rest = Poco::trimLeft(line.substr(colon + 1));
    if (rest.compare(0, filename.size(), filename) != 0)
        return false;
    const std::string after = Poco::trimLeft(rest.substr(filename.size()));
    if (after.empty() || after.front() != ':')
        return false;
    appendDetection(document, root, Poco::trim(line.substr(0, colon)), filename,
                    Poco::trim(after.substr(1)));
    return true;
}

void appendResultLine(Document& document, Element& root, const std::string& line,
                      const std::string& filename)
{
    if (appendNamedDetection(document, root, line, filename))
        return;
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
        appendTextElement(document, root, fields[0], fields[1] + ":" + fields[2] + ":" + fields[3]);
        break;
    default:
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
    writer.setOptions(Poco::XML::XMLWriter::PRETTY_PRINT);
    std::ostringstream out;
    writer.writeNode(out, document);
    return XMLText::toLatin1(out.str());
}

} // namespace

std::string ScanClient::getXML() const
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<lumreport>\n";
    for (const ReportEntry& entry : VirusReport)
        xml += fragment(entry);
    return xml + "</lumreport>\n";
}
