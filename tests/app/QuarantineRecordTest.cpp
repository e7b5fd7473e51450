// A manifest's line: any byte in a field survives the escaping, and a line that is not one
// record is refused whole.

#include "app/QuarantineRecord.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace
{

// The original, the name and the reply hold a TAB, backslash, LF or CR, which the line must
// escape. Size is the largest 64-bit value, Group the largest of 32 bits, and Mode has a special
// bit beside the permissions.
QuarantineRecord sample()
{
    QuarantineRecord record;
    record.Time = "2026-12-21T18:30:00Z";
    record.Action = "moved";
    record.Original = "/srv/a\tb\\c";
    record.Name = "000001-a\nb";
    record.Size = 18446744073709551615ULL;
    record.Mode = 04755;
    record.Owner = 1000;
    record.Group = 4294967295ULL;
    record.Reply = "/srv/a\tb\\c: Eicar-Test-Signature FOUND\r";
    record.FolderDevice = 2049;
    record.FolderInode = 131074;
    return record;
}

// Written out by hand, so that line() is checked against text it did not make. In the literal,
// "\\t" is an escaped TAB within a field, two characters, and "\t" is the TAB between fields.
const std::string SAMPLE_LINE = "2026-12-21T18:30:00Z\tmoved\t/srv/a\\tb\\\\c\t000001-a\\nb\t"
                                "18446744073709551615\t4755\t1000\t4294967295\t"
                                "/srv/a\\tb\\\\c: Eicar-Test-Signature FOUND\\r\t2049\t131074\n";

std::string withoutLineEnd(const std::string& line)
{
    return line.substr(0, line.size() - 1);
}

/// The sample's line with field index replaced by text.
std::string withField(std::size_t index, const std::string& text)
{
    std::string line = withoutLineEnd(SAMPLE_LINE);
    // Fields count from 0: index 2 is the original, 5 the mode, 10 the inode. Splitting at TABs
    // works because a TAB within a field is escaped. No TAB follows field 10, so there the rest of
    // the line is replaced.
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i)
        start = line.find('\t', start) + 1;
    const std::size_t end = line.find('\t', start);
    return line.replace(start, end == std::string::npos ? std::string::npos : end - start, text);
}

void expectSame(const QuarantineRecord& read, const QuarantineRecord& written)
{
    EXPECT_EQ(read.line(), written.line());
}

} // namespace

TEST(QuarantineRecord, TheLineIsElevenEscapedFieldsAndALineEnd)
{
    EXPECT_EQ(sample().line(), SAMPLE_LINE);
    QuarantineRecord empty;
    // Unset text leaves nothing between the TABs and an unset number gives 0, but the mode still
    // has its four digits.
    EXPECT_EQ(empty.line(), "\t\t\t\t0\t0000\t0\t0\t\t0\t0\n");
    QuarantineRecord read;
    ASSERT_TRUE(QuarantineRecord::parse(withoutLineEnd(SAMPLE_LINE), read));
    expectSame(read, sample());
}

TEST(QuarantineRecord, EveryByteValueSurvivesAndNoneBreaksTheLine)
{
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(20270103);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 40);
    // Texts that look like escapes, whole or cut: a backslash of the text must be escaped itself,
    // or it would be decoded on the way back.
    std::vector<std::string> texts = {"", all, "\\x4", "\\\\x41", "\\"};
    for (int n = 0; n < 2000; ++n)
    {
        std::string text;
        for (int i = length(random); i > 0; --i)
            text += static_cast<char>(byte(random));
        texts.push_back(text);
    }
    for (const std::string& text : texts)
    {
        SCOPED_TRACE(::testing::PrintToString(text));
        const std::string escaped = QuarantineRecord::escaped(text);
        // char may be signed: without the cast, bytes from 0x80 on would count as below 0x20.
        for (const char c : escaped)
            ASSERT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << int(c);
        std::string back;
        ASSERT_TRUE(QuarantineRecord::unescaped(escaped, back));
        EXPECT_EQ(back, text);
        QuarantineRecord record = sample();
        // Not the time: a line that begins with '#' is a comment, and the time is never one.
        record.Original = record.Name = record.Reply = record.Action = text;
        QuarantineRecord read;
        ASSERT_TRUE(QuarantineRecord::parse(withoutLineEnd(record.line()), read));
        EXPECT_EQ(read.Original, text);
        EXPECT_EQ(read.Name, text);
        EXPECT_EQ(read.Reply, text);
        EXPECT_EQ(read.Action, text);
    }
}

TEST(QuarantineRecord, OnlyTheEscapesItWritesAreRead)
{
    // Two lower-case hex digits are read for any byte, even a printable one: \x41 gives A. Upper
    // case, a single digit and other letters are refused. The length 4 keeps the expected string
    // from ending at its leading NUL.
    const struct
    {
        std::string text;
        bool good;
        std::string bytes;
    } cases[] = {
        {"a\\\\b\\t\\n\\r", true, "a\\b\t\n\r"},
        {"\\x00\\x1b\\x7f\\xff", true, std::string("\0\x1b\x7f\xff", 4)},
        {"\\x41", true, "A"},
        {"\\", false, ""},
        {"a\\", false, ""},
        {"\\x", false, ""},
        {"\\x4", false, ""},
        {"\\x4g", false, ""},
        {"\\xg4", false, ""},
        {"\\x1B", false, ""},
        {"\\X41", false, ""},
        {"\\0", false, ""},
        {"\\a", false, ""},
        {"\\e", false, ""},
        {"\\ ", false, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Filled beforehand, since a good text must replace what is there and not add to it.
        std::string bytes = "left over";
        EXPECT_EQ(QuarantineRecord::unescaped(c.text, bytes), c.good);
        EXPECT_EQ(bytes, c.good ? c.bytes : bytes);
    }
}

TEST(QuarantineRecord, ALineThatIsNotOneRecordIsRefusedAndLeavesTheRecord)
{
    const std::string line = withoutLineEnd(SAMPLE_LINE);
    // Cut before the last but one TAB, which drops the folder's device and inode and leaves nine
    // fields.
    const std::string oldLine = line.substr(0, line.rfind('\t', line.rfind('\t') - 1));
    // Eleven fields or nine make a record, so the cuts leave another count or an empty last field.
    // 18446744073709551616 is one above the largest 64-bit value, and 10000 in octal is one above
    // 07777.
    const struct
    {
        std::string name;
        std::string line;
    } cases[] = {
        {"empty", ""},
        {"a comment", "# " + line},
        {"a comment of fields", "#" + line},
        {"cut before the folder's inode", line.substr(0, line.rfind('\t') + 1)},
        {"cut in the folder's device", line.substr(0, line.rfind('\t') - 2)},
        {"cut after the reply", oldLine + "\t"},
        {"cut in the owner", line.substr(0, line.find("\t1000\t") + 3)},
        {"twelve fields", line + "\t0"},
        {"ten fields", oldLine + "\t2049"},
        {"eight fields", oldLine.substr(0, oldLine.rfind('\t'))},
        {"a bad escape", withField(2, "/srv/\\q")},
        {"an escape cut short", withField(8, "reply\\x4")},
        {"a mode over 07777", withField(5, "10000")},
        {"a mode with an eight", withField(5, "0758")},
        {"a signed mode", withField(5, "+755")},
        {"an empty size", withField(4, "")},
        {"a signed size", withField(4, "-1")},
        {"a size over 64 bits", withField(4, "18446744073709551616")},
        {"a size in hex", withField(4, "0x10")},
        {"a blank in the owner", withField(6, " 1000")},
        {"an owner over 64 bits", withField(6, "99999999999999999999")},
        {"a group with a fraction", withField(7, "1.5")},
        {"a letter in the inode", withField(10, "13107a")},
        {"an empty device", withField(9, "")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name + ": " + ::testing::PrintToString(c.line));
        QuarantineRecord record = sample();
        // Name is field 3: a bad inode, field 10, must not leave it overwritten, so nothing may be
        // stored before the whole line has been checked.
        record.Name = "kept";
        EXPECT_FALSE(QuarantineRecord::parse(c.line, record));
        EXPECT_EQ(record.Name, "kept");
    }
}

TEST(QuarantineRecord, ALineOfNineFieldsLeavesTheFolderUnrecorded)
{
    const std::string line = withoutLineEnd(SAMPLE_LINE);
    const std::string oldLine = line.substr(0, line.rfind('\t', line.rfind('\t') - 1));
    QuarantineRecord read;
    // Not 0 beforehand: parse() must set both to 0 itself, not just leave them alone.
    read.FolderDevice = read.FolderInode = 7;
    ASSERT_TRUE(QuarantineRecord::parse(oldLine, read));
    QuarantineRecord expected = sample();
    expected.FolderDevice = expected.FolderInode = 0;
    expectSame(read, expected);
}

TEST(QuarantineRecord, ModesAreReadAndWrittenInOctal)
{
    // Fewer or more than four digits are read, as 00001 is 01, but at least four are written. The
    // base is octal even without a leading 0: 644 is 0644, not a decimal number.
    const struct
    {
        std::string field;
        unsigned int mode;
        std::string written;
    } cases[] = {
        {"0", 0, "0000"},        {"644", 0644, "0644"}, {"0600", 0600, "0600"},
        {"7777", 07777, "7777"}, {"00001", 01, "0001"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.field);
        QuarantineRecord read;
        ASSERT_TRUE(QuarantineRecord::parse(withField(5, c.field), read));
        EXPECT_EQ(read.Mode, c.mode);
        EXPECT_EQ(read.line(), withField(5, c.written) + "\n");
    }
}
