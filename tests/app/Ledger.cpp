/*
 * Reads the client's standard output back into an echo part and a summary part and checks that the
 * two agree. The constructor splits the text at the first rule line, then fills the maps; defects
 * met on the way are collected, not thrown, and problems adds the cross-checks and returns them
 * all. A file's outcome comes from the summary records: a path in neither map counts as clean.
 * Separately, outageProblems judges the standard error of a run whose server went away and came
 * back.
 */
#include "Ledger.h"

#include "EndToEnd.h"

#include <cctype>
#include <regex>

namespace
{

bool endsWith(const std::string& text, const std::string& tail)
{
    // The size test comes first, since the subtraction would wrap round for a tail longer than the
    // text.
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string joined(const std::vector<std::string>& pieces, const std::string& separator)
{
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        out += (i > 0 ? separator : "") + pieces[i];
    return out;
}

/// "N WHAT." gives N.
bool count(const std::string& line, const std::string& what, unsigned long& number)
{
    const std::string tail = " " + what + ".";
    // Equal sizes mean that no number stands before the tail. The digit check below keeps out
    // signs and blanks, which stoul would accept.
    if (!endsWith(line, tail) || line.size() == tail.size())
        return false;
    const std::string digits = line.substr(0, line.size() - tail.size());
    for (const char c : digits)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    number = std::stoul(digits);
    return true;
}

} // namespace

Ledger::Ledger(const std::string& out)
{
    // The summary starts at the first rule that begins a line; echo lines begin with a path.
    std::size_t start = 0;
    // A run that echoed nothing starts with the rule, so no line feed precedes it and the search
    // below would miss it.
    if (out.compare(0, RULE.size() + 1, RULE + "\n") != 0)
    {
        const std::size_t found = out.find("\n" + RULE + "\n");
        // The line feed before the rule stays with the echo. Without a rule the whole text is
        // echo, and the empty summary is later reported as having no closing block.
        start = found == std::string::npos ? out.size() : found + 1;
    }
    readEcho(out.substr(0, start));
    readSummary(out.substr(start));
}

// Splits each line at its first TAB, so further TABs stay in the reply. A path echoed again keeps
// its first reply and is not added to Order, which thus holds the same paths as Echo.
void Ledger::readEcho(const std::string& text)
{
    for (const std::string& line : lines(text))
    {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos)
        {
            Malformed.push_back("echo line without a tab: " + line);
            continue;
        }
        const std::string path = line.substr(0, tab);
        if (!Echo.emplace(path, line.substr(tab + 1)).second)
            Duplicates.push_back("echoed twice: " + path);
        else
            Order.push_back(path);
    }
}

// Walks the summary block by block: a rule, a name, then lines up to the next rule. The block
// whose name reads like "3 Files scanned." closes the summary, and nothing after its counts is
// looked at.
void Ledger::readSummary(const std::string& text)
{
    const std::vector<std::string> all = lines(text);
    std::size_t i = 0;
    while (i < all.size() && !Closed)
    {
        if (all[i] != RULE || i + 1 >= all.size())
        {
            Malformed.push_back("summary line out of place: " + all[i]);
            // Moves on by one line only, so reading picks up again at the next rule.
            ++i;
            continue;
        }
        const std::string name = all[i + 1];
        if (count(name, "Files scanned", Scanned))
        {
            // Two more lines must follow the name, for viruses and errors; the bounds test runs
            // first and protects both reads.
            if (i + 3 >= all.size() || !count(all[i + 2], "Viruses found", Viruses) ||
                !count(all[i + 3], "Errors", Errors))
                Malformed.push_back("closing block without its counts");
            Closed = true;
            break;
        }
        // A virus record's lines start with a TAB, an error record's do not.
        std::vector<std::string> results;
        bool infected = true;
        // Starts after the rule and the name and stops on the next rule, where the outer loop goes
        // on. One line without a TAB makes the whole block an error record.
        for (i += 2; i < all.size() && all[i] != RULE; ++i)
        {
            infected = infected && !all[i].empty() && all[i][0] == '\t';
            results.push_back(all[i]);
        }
        if (infected)
            for (std::string& result : results)
                result.erase(0, 1);
        // A block without result lines would still pass as infected, so it is put with the
        // failures.
        auto& records = infected && !results.empty() ? InfectedRecords : FailedRecords;
        if (!records.emplace(name, results).second)
            Duplicates.push_back("recorded twice: " + name);
    }
    if (!Closed)
        Malformed.push_back("no closing block");
}

// Gives the defects found while reading, then those found by comparing echo, records and counts.
// An empty list means that they agree.
std::vector<std::string> Ledger::problems() const
{
    std::vector<std::string> out = Malformed;
    out.insert(out.end(), Duplicates.begin(), Duplicates.end());
    if (Scanned != Echo.size())
        out.push_back(std::to_string(Scanned) + " files scanned, " + std::to_string(Echo.size()) +
                      " echoed");
    if (Viruses != InfectedRecords.size())
        out.push_back(std::to_string(Viruses) + " viruses, " +
                      std::to_string(InfectedRecords.size()) + " records");
    if (Errors != FailedRecords.size())
        out.push_back(std::to_string(Errors) + " errors, " + std::to_string(FailedRecords.size()) +
                      " records");
    for (const auto& [name, results] : InfectedRecords)
    {
        if (FailedRecords.count(name) != 0)
            out.push_back("infected and failed: " + name);
        if (Echo.count(name) == 0)
            out.push_back("recorded, never echoed: " + name);
        else if (!endsWith(Echo.at(name), joined(results, "\t")))
            out.push_back("echo and record differ: " + name);
    }
    for (const auto& [name, results] : FailedRecords)
        if (Echo.count(name) == 0)
            out.push_back("recorded, never echoed: " + name);
    // Clean is what remains when no record names a path, so the reply itself has to confirm it.
    // Order holds only echoed paths, so at finds each one.
    for (const std::string& path : files(Outcome::Clean))
        if (!endsWith(Echo.at(path), "OK"))
            out.push_back("clean without the server's OK: " + path + "\t" + Echo.at(path));
    return out;
}

const std::string& Ledger::echo(const std::string& path) const
{
    // Static, because the function returns a reference. A path that was not echoed looks the same
    // as one with an empty reply.
    static const std::string none;
    const auto found = Echo.find(path);
    return found == Echo.end() ? none : found->second;
}

// Infected wins when a path is in both maps. A path the run never mentioned comes out as Clean.
Ledger::Outcome Ledger::outcome(const std::string& path) const
{
    if (InfectedRecords.count(path) != 0)
        return Outcome::Infected;
    return FailedRecords.count(path) != 0 ? Outcome::Failed : Outcome::Clean;
}

std::set<std::string> Ledger::files() const
{
    return std::set<std::string>(Order.begin(), Order.end());
}

std::set<std::string> Ledger::files(Outcome wanted) const
{
    std::set<std::string> out;
    for (const std::string& path : Order)
        if (outcome(path) == wanted)
            out.insert(path);
    return out;
}

std::string describe(const std::vector<std::string>& problems)
{
    // A broken run of a big tree would otherwise list every file.
    constexpr std::size_t SHOWN = 20;
    if (problems.size() <= SHOWN)
        return joined(problems, "\n");
    // With 25 problems this shows 20 and then "... and 5 more".
    return joined(std::vector<std::string>(problems.begin(), problems.begin() + SHOWN), "\n") +
           "\n... and " + std::to_string(problems.size() - SHOWN) + " more";
}

// Accepts exactly one waiting line, one line of the return after it, and known connection errors
// before that return. Anything else is listed with its line number; an empty result means the
// outage was told as expected.
std::string outageProblems(const std::string& err, const std::string& address)
{
    const std::regex told("sendRequest : (SocketConnectingException : error while connecting " +
                          quoted(address) +
                          " errno:111|ESocketRead : error while reading \\(104 : Connection reset "
                          "by peer\\))");
    const std::string waiting =
        "Waiting for the scan server at " + address + ": Connection refused";
    const std::regex back("The scan server at " + quoted(address) +
                          " answers again after [0-9]+\\.[0-9] s");
    std::vector<std::string> odd;
    std::size_t waits = 0;
    std::size_t backs = 0;
    std::size_t at = 0;
    for (const std::string& text : lines(err))
    {
        ++at;
        if (text == waiting)
            ++waits;
        else if (std::regex_match(text, back) && waits == 1)
            ++backs;
        else if (!std::regex_match(text, told))
            odd.push_back("line " + std::to_string(at) + ": " + text);
        // One at a time tells every attempt that found the server away before the wait ends.
        else if (backs > 0)
            odd.push_back("line " + std::to_string(at) + ", after the server's return: " + text);
    }
    // The wrong totals go in at the front, so that describe does not cut them off behind a long
    // list of odd lines.
    if (waits != 1)
        odd.insert(odd.begin(), std::to_string(waits) + " waiting lines");
    if (backs != 1)
        odd.insert(odd.begin(),
                   std::to_string(backs) + " lines of the server's return after the wait");
    return describe(odd);
}
