/*
 * Splits an infection report into its TAB-separated entries and checks each against the scanned
 * file's path. Two matchers do the checking: a lenient one that tolerates blanks around the path,
 * behind definite, and a strict one, behind exact and results. Both refuse reports of any other
 * class and an empty file name before they look at an entry. Nothing is kept between calls.
 */
#include "scanclient/Detection.h"

#include "scanclient/Reply.h"

#include <optional>

namespace ScanEngine
{

namespace
{

// What may stand around a file name that a reply names; not a TAB, which ends the entry.
constexpr std::string_view NAME_BLANKS = " \n\v\f\r";

bool blank(std::string_view text)
{
    // Empty text counts as blank too, so a missing engine or name is refused like one made of
    // spaces.
    return text.find_first_not_of(NAME_BLANKS) == std::string_view::npos;
}

/// Whether one result line names the file as found infected.
bool namesFile(std::string_view line, std::string_view filename)
{
    const std::string_view::size_type start = line.find_first_not_of(NAME_BLANKS);
    if (start == std::string_view::npos)
        return false;
    // Positions from here on count from the first non-blank character, not from the start of the
    // line.
    const std::string_view entry = line.substr(start);
    const std::string_view::size_type end = Detection::namedFileEnd(entry, filename);
    if (end == std::string_view::npos)
        return false;
    const std::string_view::size_type engineEnd = entry.find(':');
    // Only blanks stand between end and the next colon, so that colon is the one closing the path;
    // what follows it is the name.
    return !blank(entry.substr(0, engineEnd)) && !blank(entry.substr(entry.find(':', end) + 1));
}

/// After a colon, the one blank the form allows.
std::string_view::size_type afterColon(std::string_view line, std::string_view::size_type colon)
{
    return colon + 1 < line.size() && line[colon + 1] == ' ' ? colon + 2 : colon + 1;
}

/// The engine and the name of one result line that is exactly "ENGINE: PATH: NAME" for the
/// file; none for any other line.
std::optional<Detection::Result> exactResult(std::string_view line, std::string_view filename)
{
    const std::string_view::size_type colon = line.find(':');
    if (colon == std::string_view::npos || blank(line.substr(0, colon)))
        return std::nullopt;
    const std::string_view::size_type start = afterColon(line, colon);
    // The start is at most the line's length, so compare cannot throw; a line too short simply
    // differs.
    if (line.compare(start, filename.size(), filename) != 0)
        return std::nullopt;
    const std::string_view::size_type end = start + filename.size();
    if (end >= line.size() || line[end] != ':')
        return std::nullopt;
    std::string_view name = line.substr(afterColon(line, end));
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
        name.remove_suffix(1);
    // For the file "/a", the line "E: /a: b: X" leaves the name "b: X" and is refused, since it
    // could equally name the file "/a: b". The blank test comes first, so front() is not called on
    // an empty name.
    if (blank(name) || name.find(": ") != std::string_view::npos || name.front() == ' ')
        return std::nullopt;
    return Detection::Result{std::string(line.substr(0, colon)), std::string(name)};
}

bool namesFileExactly(std::string_view line, std::string_view filename)
{
    return exactResult(line, filename).has_value();
}

/// Whether the reply is an infection report of which every result line names the file.
bool everyLineNames(const std::string& reply, const std::string& filename,
                    bool (*names)(std::string_view, std::string_view))
{
    // An empty file name would match at any position, so it is refused here.
    if (Reply::classify(reply) != Reply::Class::Infected || filename.empty())
        return false;
    for (const std::string_view line : Detection::entries(reply, filename))
        if (!names(line, filename))
            return false;
    return true;
}

} // namespace

bool Detection::exact(const std::string& reply, const std::string& filename)
{
    return everyLineNames(reply, filename, namesFileExactly);
}

std::vector<Detection::Result> Detection::results(const std::string& reply,
                                                  const std::string& filename)
{
    std::vector<Result> found;
    if (Reply::classify(reply) != Reply::Class::Infected || filename.empty())
        return found;
    // Lines that do not match are skipped here, whereas a single one makes exact fail, so a result
    // found does not mean that exact holds.
    for (const std::string_view line : entries(reply, filename))
        if (std::optional<Result> result = exactResult(line, filename))
            found.push_back(std::move(*result));
    return found;
}

bool Detection::definite(const std::string& reply, const std::string& filename)
{
    return everyLineNames(reply, filename, namesFile);
}

std::string_view::size_type Detection::namedFileEnd(std::string_view text,
                                                    std::string_view filename)
{
    constexpr std::string_view::size_type none = std::string_view::npos;
    // A TAB before the first colon means the entry ended without naming a file.
    const std::string_view::size_type colon = text.find_first_of(":\t");
    if (colon == none || text[colon] != ':')
        return none;
    const std::string_view::size_type start = text.find_first_not_of(NAME_BLANKS, colon + 1);
    if (start == none || text.compare(start, filename.size(), filename) != 0)
        return none;
    const std::string_view::size_type end = start + filename.size();
    const std::string_view::size_type after = text.find_first_not_of(NAME_BLANKS, end);
    // A longer path fails here: with "/a" against "E: /a.txt: X", the next character is a dot, not
    // a colon.
    if (after == none || text[after] != ':')
        return none;
    return end;
}

std::vector<std::string_view> Detection::entries(const std::string& reply,
                                                 const std::string& filename)
{
    const bool tabbedName = filename.find('\t') != std::string::npos;
    const std::string_view text(reply);
    std::vector<std::string_view> found;
    for (std::string_view::size_type start = 0; !text.empty();)
    {
        const std::string_view::size_type nameEnd =
            tabbedName ? namedFileEnd(text.substr(start), filename) : std::string_view::npos;
        // For a file named "/a<TAB>b" and the entry "E: /a<TAB>b: X", nameEnd is 7, so the search
        // starts past the TAB at 5.
        const std::string_view::size_type tab =
            text.find('\t', nameEnd == std::string_view::npos ? start : start + nameEnd);
        // A TAB at the very end of the reply yields one more, empty entry, which neither matcher
        // accepts.
        found.push_back(text.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos)
            break;
        start = tab + 1;
    }
    return found;
}

} // namespace ScanEngine
