#include "scanclient/ScanClient.h"

#include "qztools/File"
#include "scanclient/Exchange.h"
#include "scanclient/Retry.h"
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
#include <Poco/Thread.h>
#include <Poco/Timestamp.h>
#include <Poco/Util/Application.h>
#include <Poco/XML/XMLWriter.h>

#include <cstring>
#include <exception>
#include <string_view>

namespace
{

constexpr long PAUSE_STEP_MS = 1000;
constexpr unsigned int MAX_CONCURRENCY = 256;
const std::string RULE(40, '=');
const std::string EMPTY_REPLY = "ERROR: empty reply";

using Retry::isError;

/// A failure of a file in flight whose "Error: " lines are logged: it passes the directory
/// levels of the walk untouched, and the walk throws its cause on to the caller.
struct WalkFailure
{
    std::exception_ptr Cause;
};

/// "Error: " and what the exception being handled says of itself.
std::string errorLine()
{
    return "Error: " + Exchange::describeCurrent("unknown Exception");
}

/// Up to three attempts while the reply is an error or empty; attempt(n) makes the n-th.
template <typename Attempt> std::string withRetries(Attempt attempt)
{
    std::string reply;
    for (int made = 1; made <= Retry::ATTEMPTS; ++made)
    {
        reply = attempt(made);
        if (Retry::isFinal(reply))
            break;
    }
    if (reply.empty())
        return EMPTY_REPLY;
    return reply;
}

/// Ends the files in flight of a walk, however it ends.
class InFlightSession
{
public:
    explicit InFlightSession(std::unique_ptr<FilesInFlight>& inFlight) : InFlight(inFlight) {}
    InFlightSession(const InFlightSession&) = delete;
    InFlightSession& operator=(const InFlightSession&) = delete;
    ~InFlightSession() { InFlight.reset(); }

private:
    std::unique_ptr<FilesInFlight>& InFlight;
};

/// Counts the directory levels the walk is inside.
class Level
{
public:
    explicit Level(unsigned int& depth) : Depth(depth) { ++Depth; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
    ~Level() { --Depth; }

private:
    unsigned int& Depth;
};

} // namespace

ScanClient::ScanClient(std::string socketPath, Poco::Logger& log, const std::string& taskName)
    : Poco::Task(taskName), FileCount(0), VirusCount(0), Log(log), pFileCount(&FileCount),
      pVirusCount(&VirusCount), SocketPath(std::move(socketPath)), Paused(false),
      ResponseTimeout(300, 0), Concurrency(1), Depth(0)
{
}

ScanClient::ScanClient(std::string socketPath, unsigned long& fileCount, unsigned long& virusCount)
    : Poco::Task("ScanClient"), FileCount(0), VirusCount(0),
      Log(Poco::Util::Application::instance().logger()), pFileCount(&fileCount),
      pVirusCount(&virusCount), SocketPath(std::move(socketPath)), Paused(false),
      ResponseTimeout(300, 0), Concurrency(1), Depth(0)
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
    Exchange exchange(SocketPath, ResponseTimeout);
    std::string reply;
    std::string failure;
    const auto collect = [this, &reply](std::string& chunk)
    {
        OnResponse(chunk);
        reply += chunk;
    };
    if (!exchange.run(std::move(request), collect, failure))
    {
        Log.debug(failure);
        reply = "ERROR";
    }
    return reply;
}

// ---- the walk --------------------------------------------------------------------------

void ScanClient::scanPath(const std::string& path)
{
    if (Concurrency > 1)
    {
        scanPaths(std::vector<std::string>{path});
        return;
    }
    const Poco::Timestamp start;
    scan(path);
    ElapsedTime = Poco::Timespan(start.elapsed());
}

void ScanClient::scanPaths(const std::vector<std::string>& paths)
{
    if (Concurrency == 1)
    {
        for (const std::string& path : paths)
            scanPath(path);
        return;
    }
    if (paths.empty())
        return;
    Poco::Timestamp start;
    walk(
        [&]
        {
            for (const std::string& path : paths)
            {
                // Files of the paths before are still in flight: the last path's time runs
                // from its own start to its last file.
                start.update();
                scan(path);
            }
        });
    ElapsedTime = Poco::Timespan(start.elapsed());
}

void ScanClient::runTask()
{
    const Poco::Timestamp start;
    Paused = false;
    OnScanJobStart();
    walk(
        [this]
        {
            for (std::size_t i = 0; i < PathList.size(); ++i)
                scan(PathList[i]);
        });
    ElapsedTime = Poco::Timespan(start.elapsed());
    OnScanJobDone();
}

template <typename Body> void ScanClient::walk(Body body)
{
    if (Concurrency == 1)
    {
        body();
        return;
    }
    InFlight = std::make_unique<FilesInFlight>(SocketPath, ResponseTimeout, Concurrency);
    // However the walk ends, its workers are joined before it returns.
    const InFlightSession session(InFlight);
    try
    {
        try
        {
            body();
        }
        catch (const WalkFailure&)
        {
            throw;
        }
        catch (...)
        {
            settle();
            throw;
        }
        settle();
    }
    catch (const WalkFailure& failure)
    {
        std::rethrow_exception(failure.Cause);
    }
}

bool ScanClient::waitWhilePaused()
{
    // A cancellation ends the wait too, so a task manager shutting down is not held.
    while (Paused)
    {
        if (isCancelled())
            return false;
        // Only the task's state tells a cancellation: a run cancelled before leaves the
        // task's event set, and its sleep then returns at once.
        if (sleep(PAUSE_STEP_MS) && !isCancelled())
            Poco::Thread::sleep(PAUSE_STEP_MS);
    }
    return !isCancelled();
}

bool ScanClient::mayGoOn()
{
    if (!isCancelled() && !Paused)
        return true;
    settle();
    return !isCancelled() && waitWhilePaused();
}

void ScanClient::scan(std::string path)
{
    if (!mayGoOn() || path.empty())
        return;
    const QZTools::File file(path);
    if (file.isSymLink())
        return;
    if (file.isDir())
        scanDirectory(std::move(path), file);
    else
        scanFile(std::move(path));
}

void ScanClient::notice(const std::string& text)
{
    if (InFlight)
    {
        while (!InFlight->hasRoomForNotice())
            reportOldest();
        if (!InFlight->empty())
        {
            InFlight->notice(text);
            return;
        }
    }
    Log.information(text);
}

void ScanClient::scanDirectory(std::string path, const QZTools::File& file)
{
    if (!file.isReadable())
    {
        notice("ScanClient: cannot read:" + path);
        return;
    }
    const std::size_t given = path.size();
    if (path.back() != '/')
        path += '/';
    if (ExcludePaths.count(path) != 0)
    {
        notice("Excluding Dir: " + path);
        return;
    }
    const Level level(Depth);
    try
    {
        Poco::DirectoryIterator it;
        if (!openListing(path, it))
        {
            notice("ScanClient: cannot read:" + path.substr(0, given));
            return;
        }
        // The iterator's File already holds the entry's path text (path().toString());
        // building it a second time per entry would double the listing's cost.
        for (const Poco::DirectoryIterator end; it != end; ++it)
            scan(it->path());
    }
    catch (const WalkFailure&)
    {
        throw;
    }
    catch (...)
    {
        // The files started before the failure come first, as one at a time would have it.
        settle();
        Log.error(errorLine());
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
    if (InFlight)
    {
        startInFlight(std::move(path));
        return;
    }
    Filepath = path;
    OnScanStart(path);
    std::string reply = requestWithRetries("scan:", path);
    ++*pFileCount;
    record(path, reply);
}

std::string ScanClient::request(const char* command, const std::string& argument) const
{
    // Built straight into the exchange's argument: no copy per attempt.
    std::string text;
    text.reserve(TriggerName.size() + std::strlen(command) + argument.size());
    text.append(TriggerName).append(command).append(argument);
    return text;
}

std::string ScanClient::requestWithRetries(const char* command, const std::string& argument)
{
    return withRetries(
        [&](int attempt)
        {
            if (attempt > 1)
                sleep(Retry::PAUSE_MS);
            return sendRequest(request(command, argument));
        });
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

// ---- files in flight -------------------------------------------------------------------

void ScanClient::settle()
{
    if (!InFlight)
        return;
    while (!InFlight->empty())
        reportOldest();
}

void ScanClient::startInFlight(std::string path)
{
    while (!InFlight->hasRoomForFile())
        reportOldest();
    std::string text = request("scan:", path);
    InFlight->start(std::move(path), std::move(text), Depth);
}

void ScanClient::reportOldest()
{
    FilesInFlight::Entry entry = InFlight->takeOldest();
    if (entry.IsNotice)
    {
        Log.information(entry.Notice);
        return;
    }
    try
    {
        reportFile(entry);
    }
    catch (...)
    {
        failWalk(entry.Levels);
    }
    // The notices behind it wait for nothing more.
    while (InFlight->oldestIsNotice())
        Log.information(InFlight->takeOldest().Notice);
}

void ScanClient::reportFile(FilesInFlight::Entry& entry)
{
    Filepath = entry.Path;
    OnScanStart(entry.Path);
    std::string reply = replayAttempts(entry);
    ++*pFileCount;
    record(entry.Path, reply);
}

std::string ScanClient::replayAttempts(FilesInFlight::Entry& entry)
{
    return withRetries(
        [&](int attempt)
        {
            const std::size_t made = entry.Attempts.size();
            if (static_cast<std::size_t>(attempt) <= made)
                return replay(entry.Attempts[attempt - 1]);
            if (entry.Error)
                std::rethrow_exception(entry.Error);
            sleep(Retry::PAUSE_MS);
            return sendRequest(request("scan:", entry.Path));
        });
}

std::string ScanClient::replay(FilesInFlight::Attempt& attempt)
{
    std::string reply;
    std::string failure = std::move(attempt.Failure);
    try
    {
        for (std::string& chunk : attempt.Chunks)
        {
            OnResponse(chunk);
            reply += chunk;
        }
    }
    catch (...)
    {
        failure = Exchange::failureText();
    }
    if (failure.empty())
        return reply;
    Log.debug(failure);
    return "ERROR";
}

void ScanClient::failWalk(unsigned int levels)
{
    // One at a time, the failure would have crossed the file's own directory levels, each
    // logging it; the files started after it would never have been asked about.
    WalkFailure failure{std::current_exception()};
    InFlight->abandon();
    const std::string line = errorLine();
    for (unsigned int i = 0; i < levels; ++i)
        Log.error(line);
    throw failure;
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

// What may stand around a file name that a reply names; not a TAB, which ends the entry.
constexpr std::string_view NAME_BLANKS = " \n\v\f\r";

/// Where the scanned file's name ends when text opens with "ENGINE: NAME:", the form in which
/// a reply names the file; npos when it does not.
std::string_view::size_type namedFileEnd(std::string_view text, std::string_view filename)
{
    constexpr std::string_view::size_type none = std::string_view::npos;
    const std::string_view::size_type colon = text.find_first_of(":\t");
    if (colon == none || text[colon] != ':')
        return none;
    const std::string_view::size_type start = text.find_first_not_of(NAME_BLANKS, colon + 1);
    if (start == none || text.compare(start, filename.size(), filename) != 0)
        return none;
    const std::string_view::size_type end = start + filename.size();
    const std::string_view::size_type after = text.find_first_not_of(NAME_BLANKS, end);
    if (after == none || text[after] != ':')
        return none;
    return end;
}

/// The reply cut at each TAB, except a TAB inside the scanned file's name where an entry
/// names that file: the name stays whole.
std::vector<std::string> replyEntries(const std::string& reply, const std::string& filename)
{
    if (filename.find('\t') == std::string::npos)
    {
        const Poco::StringTokenizer tokens(reply, "\t", 0);
        return {tokens.begin(), tokens.end()};
    }
    std::vector<std::string> entries;
    for (std::string::size_type start = 0; !reply.empty();)
    {
        const std::string_view::size_type nameEnd =
            namedFileEnd(std::string_view(reply).substr(start), filename);
        const std::string::size_type tab =
            reply.find('\t', nameEnd == std::string_view::npos ? start : start + nameEnd);
        entries.push_back(reply.substr(start, tab - start));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    return entries;
}

ReportEntry makeEntry(std::string path, const std::string& reply, const std::string& lead)
{
    ReportEntry entry;
    entry.Filename = std::move(path);
    for (const std::string& piece : replyEntries(reply, entry.Filename))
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

/// "ENGINE: PATH: VIRUS" naming the scanned file itself, whose path holds a ':' or a TAB and
/// so cannot be told by the count of fields or kept whole by trimming; false for any other line.
bool appendNamedDetection(Document& document, Element& root, const std::string& line,
                          const std::string& filename)
{
    if (filename.find_first_of(":\t") == std::string::npos)
        return false;
    const std::string entry = Poco::trimLeft(line);
    const std::string::size_type end = namedFileEnd(entry, filename);
    if (end == std::string::npos)
        return false;
    appendDetection(document, root, Poco::trim(entry.substr(0, entry.find(':'))), filename,
                    Poco::trim(entry.substr(entry.find(':', end) + 1)));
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
