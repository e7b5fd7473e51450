#ifndef APP_MYSCANCLIENT_INCLUDED
#define APP_MYSCANCLIENT_INCLUDED

#include "app/TerminalText.h"
#include "scanclient/ScanClient.h"

#include <string>
#include <string_view>

class JsonLines;
class Progress;
class Quarantine;

/// The command line's scan client: echoes each file's path and its reply to standard output.
class MyScanClient : public ScanClient
{
public:
    MyScanClient(std::string socketPath, Poco::Logger& log, const std::string& taskName);

    /// When set, the echo hooks write nothing.
    void setQuiet(bool quiet);
    /// The line the hooks keep up to date; null for none.
    void setProgress(Progress* progress);
    /// Where a file found infected goes after its report line; null for nowhere.
    void setQuarantine(Quarantine* quarantine);
    /// Where each file and notice is recorded as a JSON line; null for nowhere.
    void setRecords(JsonLines* records);
    /// The errno of the first write of the echo that failed, 0 while none has. A failed write
    /// cancels the walk: no further file is asked about.
    int outputError() const;
    /// Whether a file was recorded infected so far; whether a file failed, a directory was
    /// skipped unread, a path matched nothing or an infected file was left where it was.
    bool anyInfected() const { return !VirusReport.empty(); }
    bool anyFailed() const
    {
        return !ErrorReport.empty() || SkippedDirectory || Unmatched || NotIsolated;
    }

    /// Ends the echo line of a file whose walk failed before its reply, so that what follows
    /// starts a line of its own.
    void endEchoLine();

    /// The summary; for a terminal with TAB and LF in the files' names escaped.
    std::string reportShown(bool terminal);

    /// Writes the path and a tab.
    void OnScanStart(std::string& path) override;
    /// Writes the chunk as it is and flushes.
    void OnResponse(std::string& chunk) override;
    /// Ends the echo line and flushes, then hands the file to the quarantine and records it.
    void OnScanDone(std::string& reply) override;
    /// Notes the directory as a failure of the scan.
    void OnDirectorySkipped(std::string& path) override;
    /// Logs the path as the engine does, on a terminal escaped as in the echo; a failure of
    /// the scan.
    void OnNoMatch(std::string& path) override;
    /// The notices below are recorded only.
    void OnDirectoryExcluded(std::string& path) override;
    void OnOtherFileSystem(std::string& path) override;
    void OnStatusUnread(std::string& path, int error) override;

private:
    /// Records a notice of kind about path, when records are kept.
    void record(const std::string& kind, const std::string& path, const std::string& error = {});
    /// Writes text to standard output unless quiet, and notes its failure.
    void echo(std::string_view text, bool flush,
              TerminalText::Breaks breaks = TerminalText::Breaks::Kept);

    bool Quiet;
    Progress* Line;
    Quarantine* Isolation;
    JsonLines* Records;
    /// The file being reported, as the request named it.
    std::string Reported;
    int OutputError;
    bool SkippedDirectory;
    bool Unmatched = false;
    bool NotIsolated = false;
    bool LineOpen;
};

#endif
