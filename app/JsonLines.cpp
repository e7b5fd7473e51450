/*
 * Writes the records of a scan as JSON, one object a line, to a file or to standard output. open
 * must come first: until then file, notice, reply and finish write nothing. The first three build
 * their record without the lock, and write then takes Mutex, which guards the output, the counts
 * and the first error; finish holds it throughout and writes the last line. After that line, or
 * after an error, writeLocked drops whatever comes, and writeError gives the error to the caller.
 */
#include "app/JsonLines.h"

#include "app/FolderWalk.h"
#include "app/Output.h"

#include <Poco/Base64Encoder.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/JSON/Array.h>
#include <Poco/Path.h>
#include <Poco/UTF8Encoding.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#ifndef LUMCLIENT_VERSION
#define LUMCLIENT_VERSION "0"
#endif

namespace
{

using Verdict = ScanEngine::Reply::Class;

/// How long the last record waits for a write that holds the records.
constexpr std::chrono::seconds LAST_WAIT(1);

std::runtime_error openFailure(const std::string& name, const std::string& reason)
{
    return std::runtime_error("--json " + name + ": " + reason);
}

const char* verdictName(Verdict verdict)
{
    switch (verdict)
    {
    case Verdict::Clean:
        return "clean";
    case Verdict::Infected:
        return "infected";
    case Verdict::Failed:
    case Verdict::Empty:
        break;
    }
    return "failed";
}

/// The folder of the records' file, reached without a link that another user could have put
/// on the way; its last name in base.
Descriptor recordsFolder(const std::string& name, std::string& base)
{
    const FolderWalk::Split where = FolderWalk::split(Poco::Path(name).makeAbsolute().toString());
    base = where.Name;
    // A path that ends in '/' has no last name, so it can only mean a folder.
    if (base.empty())
        throw openFailure(name, std::strerror(EISDIR));
    try
    {
        return FolderWalk::open(where.Folder);
    }
    catch (const std::runtime_error& e)
    {
        throw openFailure(name, e.what());
    }
}

/// The file of the records: a link is refused, and so is anything but a regular file of this
/// user's that no other name links to, so that root's run cannot be turned on a file
/// elsewhere nor write what it finds where another user reads it.
Descriptor openRecords(const std::string& name)
{
    std::string base;
    const Descriptor folder = recordsFolder(name, base);
    // Non-blocking, so that a FIFO put there does not hold the scan before it starts.
    Descriptor file(::openat(folder.get(), base.c_str(),
                             O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!file.valid())
        throw openFailure(name, std::strerror(errno));
    // The checks are made on the open descriptor, and the file is emptied only after they pass: an
    // existing file that is refused keeps its contents.
    struct stat status = {};
    if (::fstat(file.get(), &status) != 0)
        throw openFailure(name, std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        throw openFailure(name, "not a regular file");
    if (status.st_nlink > 1)
        throw openFailure(name, "another name links to it");
    if (status.st_uid != ::geteuid())
        throw openFailure(name, "it belongs to uid " + std::to_string(status.st_uid));
    // Setting the flags to 0 clears O_NONBLOCK, which was needed only for the open.
    if (::ftruncate(file.get(), 0) != 0 || ::fcntl(file.get(), F_SETFL, 0) != 0)
        throw openFailure(name, std::strerror(errno));
    return file;
}

} // namespace

void JsonLines::open(const std::string& name)
{
    {
        // Held only to the end of this block: write below takes Mutex again, and it is not
        // recursive.
        const std::lock_guard<std::timed_mutex> lock(Mutex);
        Name = name;
        ToStandardOutput = name == "-";
        if (!ToStandardOutput)
            File = openRecords(name);
        // Set after openRecords, so that a throw there leaves Open as it was.
        Open = true;
        Finished = false;
        Error = 0;
        Files = Infected = Failed = 0;
    }
    Poco::JSON::Object first = record("lumclient-json");
    first.set("version", VERSION);
    first.set("lumclient", std::string(LUMCLIENT_VERSION));
    write(first);
}

Poco::JSON::Object JsonLines::record(const std::string& type)
{
    Poco::JSON::Object object(Poco::JSON_PRESERVE_KEY_ORDER);
    // Every text ASCII, "\u2028" and all: a line stays one line for any reader.
    object.setEscapeUnicode(true);
    object.set("type", type);
    object.set("time", isoTime(Poco::Timestamp()));
    return object;
}

void JsonLines::file(const std::string& path, Verdict verdict, const std::string& reply,
                     unsigned int attempts, const std::vector<ScanEngine::Detection::Result>& found,
                     const Quarantine::Done& done)
{
    if (!Open)
        return;
    Poco::JSON::Object line = record("file");
    setText(line, "path", path);
    line.set("verdict", std::string(verdictName(verdict)));
    setText(line, "reply", reply);
    line.set("attempts", attempts);
    Poco::JSON::Array::Ptr detections = new Poco::JSON::Array;
    for (const ScanEngine::Detection::Result& result : found)
    {
        Poco::JSON::Object::Ptr detection = new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
        setText(*detection, "engine", result.Engine);
        setText(*detection, "name", result.Name);
        detections->add(detection);
    }
    line.set("detections", detections);
    if (!done.Action.empty())
    {
        Poco::JSON::Object::Ptr quarantine = new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
        quarantine->set("action", done.Action);
        if (!done.Name.empty())
            setText(*quarantine, "name", done.Name);
        if (!done.Reason.empty())
            setText(*quarantine, "reason", done.Reason);
        line.set("quarantine", quarantine);
    }
    {
        const std::lock_guard<std::timed_mutex> lock(Mutex);
        ++Files;
        Infected += verdict == Verdict::Infected ? 1 : 0;
        // An Empty reply counts as failed, just as verdictName writes it; a clean file shows only
        // in Files.
        Failed += verdict == Verdict::Failed || verdict == Verdict::Empty ? 1 : 0;
    }
    write(line);
}

void JsonLines::notice(const std::string& kind, const std::string& path, const std::string& error)
{
    if (!Open)
        return;
    Poco::JSON::Object line = record("notice");
    line.set("kind", kind);
    setText(line, "path", path);
    if (!error.empty())
        setText(line, "error", error);
    write(line);
}

void JsonLines::reply(const std::string& request, const std::string& reply)
{
    if (!Open)
        return;
    Poco::JSON::Object line = record("reply");
    setText(line, "request", request);
    setText(line, "reply", reply);
    write(line);
}

void JsonLines::finish(int status, int signal)
{
    // Also from the thread of a signal, which may come while the records are being opened.
    std::unique_lock<std::timed_mutex> lock(Mutex, LAST_WAIT);
    // No lock after LAST_WAIT means that another thread still holds the records, perhaps in a
    // write to a full pipe: the last record is given up rather than letting the end of the program
    // hang.
    if (!lock.owns_lock() || !Open)
        return;
    const Poco::Timestamp end;
    Poco::JSON::Object last = record("end");
    last.set("files", Files);
    last.set("infected", Infected);
    last.set("failed", Failed);
    last.set("start", isoTime(Start));
    last.set("end", isoTime(end));
    // Timestamps differ in microseconds: 1234567 gives 1234 ms.
    last.set("elapsed_ms", static_cast<Poco::Int64>((end - Start) / 1000));
    last.set("status", status);
    last.set("stopped", signal != 0);
    if (signal != 0)
        last.set("signal", std::string(signal == SIGINT ? "SIGINT" : "SIGTERM"));
    // Mutex is held already, so write, which would lock it again, cannot be used here.
    writeLocked(last);
    // Set under the same lock, so that no thread can add a line after the last.
    Finished = true;
}

int JsonLines::writeError() const
{
    const std::lock_guard<std::timed_mutex> lock(Mutex);
    return Error;
}

void JsonLines::write(const Poco::JSON::Object& record)
{
    const std::lock_guard<std::timed_mutex> lock(Mutex);
    writeLocked(record);
}

void JsonLines::writeLocked(const Poco::JSON::Object& record)
{
    // The first error is final: a later line could be glued to a half-written one, and the errno
    // must stay for writeError.
    if (Finished || Error != 0)
        return;
    std::ostringstream text;
    record.stringify(text);
    text << '\n';
    const std::string line = text.str();
    if (ToStandardOutput)
    {
        Error = Output::standard().write(line, true);
        return;
    }
    ssize_t written = -1;
    do
        written = ::write(File.get(), line.data(), line.size());
    while (written < 0 && errno == EINTR);
    // A short write sets no errno, so it is reported as a full disk; the rest of the line is not
    // tried again.
    if (written < 0)
        Error = errno;
    else if (static_cast<std::size_t>(written) != line.size())
        Error = ENOSPC;
}

// JSON holds Unicode text only, but a path may be any bytes. Text that is not UTF-8 goes under
// another key, so that nothing is lost: a path of the single byte FF gives a member path_base64
// with the value /w== and no member path.
void JsonLines::setText(Poco::JSON::Object& record, const std::string& key, const std::string& text)
{
    if (validUtf8(text))
    {
        record.set(key, text);
        return;
    }
    std::ostringstream encoded;
    {
        Poco::Base64Encoder encoder(encoded);
        // The encoder breaks its output into lines by default; 0 turns that off.
        encoder.rdbuf()->setLineLength(0);
        encoder << text;
        // Writes the last group and its padding, without which the encoded text would be cut
        // short.
        encoder.close();
    }
    record.set(key + "_base64", encoded.str());
}

bool JsonLines::validUtf8(const std::string& text)
{
    const Poco::UTF8Encoding utf8;
    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = at + text.size();
    while (at < end)
    {
        const int length = utf8.sequenceLength(at, static_cast<int>(end - at));
        // A euro sign cut after E2 82 asks for 3 bytes where 2 are left, and is refused before
        // isLegal could read past the end.
        if (length <= 0 || length > end - at || !Poco::UTF8Encoding::isLegal(at, length))
            return false;
        // isLegal lets the halves of a UTF-16 pair through, which no strict reader takes.
        const int character = utf8.queryConvert(at, length);
        // The bytes ED A0 80, for one, stand for 0xD800 and are refused.
        if (character < 0 || (character >= 0xD800 && character <= 0xDFFF))
            return false;
        at += length;
    }
    return true;
}

std::string JsonLines::isoTime(const Poco::Timestamp& time)
{
    // Timestamp counts in UTC, as the Z says, and %i gives milliseconds in three digits: 5 ms past
    // a full second ends in .005Z.
    return Poco::DateTimeFormatter::format(time, "%Y-%m-%dT%H:%M:%S.%iZ");
}
