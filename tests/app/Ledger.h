#ifndef TESTS_APP_LEDGER_INCLUDED
#define TESTS_APP_LEDGER_INCLUDED

#include <map>
#include <set>
#include <string>
#include <vector>

/// The books of one `lumclient -s` run: the echo line of every file and its class in the
/// summary, read back from standard output. Paths and replies must hold no newline or tab.
class Ledger
{
public:
    enum class Outcome
    {
        Clean,
        Infected,
        Failed
    };

    explicit Ledger(const std::string& out);

    /// Every rule the books break, empty when they balance: each file echoed once, the counts
    /// of the closing block equal to the records, each record for an echoed file, no file
    /// in two classes, and a clean file's echo ending in the server's "OK".
    std::vector<std::string> problems() const;

    /// The files in the order of their echo lines.
    const std::vector<std::string>& order() const { return Order; }
    /// What the echo line showed after the path and the tab.
    const std::string& echo(const std::string& path) const;
    Outcome outcome(const std::string& path) const;
    std::set<std::string> files() const;
    std::set<std::string> files(Outcome outcome) const;

    /// The numbers of the closing block.
    unsigned long scanned() const { return Scanned; }
    unsigned long viruses() const { return Viruses; }
    unsigned long errors() const { return Errors; }

private:
    void readEcho(const std::string& text);
    void readSummary(const std::string& text);

    std::vector<std::string> Order;
    std::map<std::string, std::string> Echo;
    std::vector<std::string> Duplicates;
    std::map<std::string, std::vector<std::string>> InfectedRecords;
    std::map<std::string, std::vector<std::string>> FailedRecords;
    std::vector<std::string> Malformed;
    unsigned long Scanned = 0;
    unsigned long Viruses = 0;
    unsigned long Errors = 0;
    bool Closed = false;
};

/// The problems one a line, for a failure message.
std::string describe(const std::vector<std::string>& problems);

/// The stderr lines of a scan through one outage of the server at address that the outage does
/// not explain (an exchange cut off or refused, the wait's line and the line of the server's
/// return, each of the last two once, no exchange told after the return), described; empty
/// when there are none.
std::string outageProblems(const std::string& err, const std::string& address);

#endif
