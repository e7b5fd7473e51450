/*
 * Checks a client's echo output against the files of a generated tree. The constructor does all
 * the parsing in one pass, echo lines first and then the summary, and leaves only counters, from
 * which problem() builds its verdict.
 */
#include "EchoReport.h"

#include "Harness.h"

#include <cstdio>
#include <sstream>
#include <unordered_map>

namespace bench
{

namespace
{

/// N in a line "N what", or nothing.
bool countIn(const std::string& line, const std::string& what, std::size_t& number)
{
    // The whole rest of the line must equal what; on a mismatch number keeps its old value, so a
    // missing "Errors." line leaves Errors at 1 and is reported.
    unsigned long value = 0;
    char rest[32] = {};
    if (std::sscanf(line.c_str(), "%lu %31[^\n]", &value, rest) != 2 || rest != what)
        return false;
    number = value;
    return true;
}

} // namespace

EchoReport::EchoReport(const std::string& out, const std::string& tree, std::size_t files)
    : Files(files)
{
    std::unordered_map<std::string, std::size_t> echoed;
    bool summary = false;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
    {
        // The summary starts at the first rule; echo lines start with a path.
        summary = summary || line.rfind("====", 0) == 0;
        if (summary)
        {
            countIn(line, "Files scanned.", Scanned);
            countIn(line, "Errors.", Errors);
            continue;
        }
        // The last tab is taken, as a path may hold tabs itself. Without a tab the whole line
        // counts as path and as not OK.
        const std::size_t tab = line.rfind('\t');
        NotOk += tab == std::string::npos || line.compare(tab + 1, std::string::npos, "OK") != 0;
        // Counts repeats: a path echoed three times adds 2.
        Twice += ++echoed[line.substr(0, tab)] > 1;
    }
    for (std::size_t i = 0; i < files; ++i)
        Missing += echoed.count(treeFile(tree, i)) == 0;
    Echoed = echoed.size();
}

std::string EchoReport::problem() const
{
    // Echoed == Files also catches paths that are not in the tree.
    if (NotOk == 0 && Twice == 0 && Missing == 0 && Echoed == Files && Scanned == Files &&
        Errors == 0)
        return std::string();
    return std::to_string(Missing) + " files not reported, " + std::to_string(Twice) +
           " reported twice, " + std::to_string(NotOk) + " not OK (failed), " +
           std::to_string(Echoed) + " paths echoed, the summary counts " + std::to_string(Scanned) +
           " files and " + std::to_string(Errors) + " errors";
}

} // namespace bench
