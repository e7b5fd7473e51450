/*
 * Converts a quarantine record to its manifest line and back. Escaping comes before the fields are
 * joined, so a raw TAB or line end in a line is only ever a separator; reading therefore splits on
 * TAB first and unescapes each field afterwards. Numbers are written plain and read strictly, and
 * a caller's record changes only when the whole line was good.
 */
#include "app/QuarantineRecord.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Timestamp.h>

#include <charconv>
#include <cstdio>
#include <vector>

namespace
{

/// The fields of a record before the folder the file left was recorded, and since.
constexpr std::size_t OLD_FIELDS = 9;
// Must match the number of fields that line writes, or parse refuses the new records.
constexpr std::size_t FIELDS = 11;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Lower case only, as escaped writes its hex digits with %02x.
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool number(const std::string& text, int base, std::uint64_t& value)
{
    // Not Poco's parser: 1.11 reads 18446744073709551616 to ...619 as 0 to 3.
    const char* const end = text.data() + text.size();
    const std::from_chars_result read = std::from_chars(text.data(), end, value, base);
    // The whole text must be digits of the base: an empty field, a sign, a blank, trailing
    // characters or a value beyond 64 bits all give false.
    return !text.empty() && read.ec == std::errc() && read.ptr == end;
}

// Empty fields are kept, so a record with an empty reply still has its full count: two TABs in a
// row yield an empty string between them, and n TABs give n + 1 fields.
std::vector<std::string> fieldsOf(const std::string& line)
{
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;)
    {
        const std::string::size_type tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

} // namespace

std::string QuarantineRecord::escaped(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes)
    {
        // A plain char may be signed, and a byte such as 0xe9 would then be negative and pass for
        // a control byte. As unsigned it is 233 and is copied unchanged, so UTF-8 names stay
        // readable.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (byte < 0x20 || byte == 0x7f)
        {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        }
        else
            out += c;
    }
    return out;
}

bool QuarantineRecord::unescaped(const std::string& text, std::string& bytes)
{
    bytes.clear();
    for (std::string::size_type i = 0; i < text.size(); ++i)
    {
        if (text[i] != '\\')
        {
            bytes += text[i];
            continue;
        }
        // A backslash at the very end has nothing to escape.
        if (++i == text.size())
            return false;
        switch (text[i])
        {
        case '\\':
            bytes += '\\';
            break;
        case 't':
            bytes += '\t';
            break;
        case 'n':
            bytes += '\n';
            break;
        case 'r':
            bytes += '\r';
            break;
        case 'x':
        {
            // Here i is at the x, and both digits must lie inside the text. For \x1b, i is 1 and
            // the size 4, so 3 < 4 holds and the byte is 1 * 16 + 11 = 27; \x1 has the size 3 and
            // is refused.
            const int high = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
            const int low = high >= 0 ? hexDigit(text[i + 2]) : -1;
            if (low < 0)
                return false;
            bytes += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

void QuarantineRecord::setStatus(const struct stat& status)
{
    Size = static_cast<std::uint64_t>(status.st_size);
    // Drops the file type bits, which parse would refuse as greater than 07777.
    Mode = status.st_mode & 07777;
    Owner = status.st_uid;
    Group = status.st_gid;
}

std::string QuarantineRecord::line() const
{
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", Mode);
    return escaped(Time) + '\t' + escaped(Action) + '\t' + escaped(Original) + '\t' +
           escaped(Name) + '\t' + std::to_string(Size) + '\t' + mode + '\t' +
           std::to_string(Owner) + '\t' + std::to_string(Group) + '\t' + escaped(Reply) + '\t' +
           std::to_string(FolderDevice) + '\t' + std::to_string(FolderInode) + '\n';
}

bool QuarantineRecord::parse(const std::string& line, QuarantineRecord& record)
{
    if (line.empty() || line[0] == '#')
        return false;
    const std::vector<std::string> fields = fieldsOf(line);
    if (fields.size() != FIELDS && fields.size() != OLD_FIELDS)
        return false;
    // Filled apart from the caller's record, so a line that fails halfway leaves that one as it
    // was. A line of nine fields keeps the folder's device and inode at 0, which a restore takes
    // as not recorded.
    QuarantineRecord read;
    std::uint64_t mode = 0;
    // The mode is read in base 8, as line writes it: 0644 becomes 420.
    const bool good = unescaped(fields[0], read.Time) && unescaped(fields[1], read.Action) &&
                      unescaped(fields[2], read.Original) && unescaped(fields[3], read.Name) &&
                      number(fields[4], 10, read.Size) && number(fields[5], 8, mode) &&
                      mode <= 07777 && number(fields[6], 10, read.Owner) &&
                      number(fields[7], 10, read.Group) && unescaped(fields[8], read.Reply) &&
                      (fields.size() == OLD_FIELDS || (number(fields[9], 10, read.FolderDevice) &&
                                                       number(fields[10], 10, read.FolderInode)));
    if (!good)
        return false;
    read.Mode = static_cast<unsigned int>(mode);
    record = read;
    return true;
}

std::string QuarantineRecord::now()
{
    // A Poco timestamp counts in UTC, so the literal Z is true without a conversion.
    return Poco::DateTimeFormatter::format(Poco::Timestamp(), "%Y-%m-%dT%H:%M:%SZ");
}
