/*
 * Turns the engine's hooks for each file into an echo line, progress updates, a quarantine step
 * and JSON records. OnScanStart opens a file's line and remembers its path, OnResponse appends
 * chunks of the reply, and OnScanDone closes the line before handing the file on. The progress
 * line, quarantine and records are borrowed pointers that are not deleted here; null turns that
 * step off. Echoed text goes through one function, which keeps the first write error and cancels
 * the walk.
 */
#include "app/MyScanClient.h"

#include "app/JsonLines.h"
#include "app/Output.h"
#include "app/Progress.h"
#include "app/Quarantine.h"

#include <Poco/Error.h>

MyScanClient::MyScanClient(std::string socketPath, Poco::Logger& log, const std::string& taskName)
    : ScanClient(std::move(socketPath), log, taskName), Quiet(false), Line(nullptr),
      Isolation(nullptr), Records(nullptr), OutputError(0), SkippedDirectory(false), LineOpen(false)
{
}

void MyScanClient::setQuiet(bool quiet)
{
    Quiet = quiet;
}

void MyScanClient::setProgress(Progress* progress)
{
    Line = progress;
}

void MyScanClient::setQuarantine(Quarantine* quarantine)
{
    Isolation = quarantine;
}

void MyScanClient::setRecords(JsonLines* records)
{
    Records = records;
}

void MyScanClient::record(const std::string& kind, const std::string& path,
                          const std::string& error)
{
    if (Records != nullptr)
        Records->notice(kind, path, error);
}

int MyScanClient::outputError() const
{
    return OutputError;
}

void MyScanClient::echo(std::string_view text, bool flush, TerminalText::Breaks breaks)
{
    // Once a write has failed nothing more is tried, so the errno kept stays that of the first
    // failure.
    if (Quiet || OutputError != 0)
        return;
    OutputError = Output::standard().write(text, flush, breaks);
    if (OutputError == 0)
        return;
    // A hook must not throw (the engine would take it for the server's failure): the error is
    // kept for the front end, and the walk ends before its next file.
    cancel();
}

void MyScanClient::OnScanStart(std::string& path)
{
    if (Line != nullptr)
        Line->fileStarted(path);
    echo(path, false, TerminalText::Breaks::Escaped);
    echo("\t", false);
    LineOpen = true;
    // OnScanDone is given only the reply, so the path is kept here for the quarantine and the
    // record.
    Reported = path;
}

void MyScanClient::OnResponse(std::string& chunk)
{
    echo(chunk, true);
}

void MyScanClient::OnScanDone(std::string& reply)
{
    if (Line != nullptr)
        Line->fileDone(lastClass());
    echo("\n", true);
    LineOpen = false;
    // The echo line is ended by now, so what the quarantine logs does not land in the middle of it
    // on a shared terminal. Without a quarantine, the empty Done has no Reason and counts as no
    // failure.
    const Quarantine::Done done =
        Isolation != nullptr ? Isolation->fileDone(Reported, scannedIdentity(), lastClass(), reply)
                             : Quarantine::Done();
    if (!done.Reason.empty())
        NotIsolated = true;
    if (Records != nullptr)
        Records->file(Reported, lastClass(), reply, lastAttempts(),
                      ScanEngine::Detection::results(reply, Reported), done);
}

void MyScanClient::endEchoLine()
{
    if (LineOpen)
        echo("\n", true);
    LineOpen = false;
}

void MyScanClient::OnDirectorySkipped(std::string& path)
{
    SkippedDirectory = true;
    record("unreadable", path);
}

void MyScanClient::OnNoMatch(std::string& path)
{
    Unmatched = true;
    std::string shown = TerminalText::forStandardError(path);
    // The engine's log line gets the escaped copy, while the record below takes the path
    // unchanged.
    ScanClient::OnNoMatch(shown);
    record("no-match", path);
}

void MyScanClient::OnDirectoryExcluded(std::string& path)
{
    record("excluded", path);
}

void MyScanClient::OnOtherFileSystem(std::string& path)
{
    record("other-file-system", path);
}

void MyScanClient::OnStatusUnread(std::string& path, int error)
{
    record("no-status", path, Poco::Error::getMessage(error));
}

std::string MyScanClient::reportShown(bool terminal)
{
    if (!terminal)
        return getReport();
    // So that no name forges a line of the summary.
    return getReport([](const std::string& name)
                     { return TerminalText::escaped(name, TerminalText::Breaks::Escaped); });
}
