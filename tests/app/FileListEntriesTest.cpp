// The entries a list gives, read from a file, a pipe or standard input.

#include "app/FileList.h"
#include "support/Fd.h"
#include "support/TempDir.h"

#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using Entries = std::vector<std::string>;

// Reads until next says false, so a list on a pipe needs its writing end closed first, or this
// blocks. An exception from next passes through, and the entries gathered so far are lost with it.
Entries entriesOf(FileList& list)
{
    Entries entries;
    for (std::string entry; list.next(entry);)
        entries.push_back(entry);
    return entries;
}

/// What list's reading throws; empty when it reads to the end.
std::string errorOf(FileList& list)
{
    try
    {
        entriesOf(list);
    }
    catch (const Poco::Exception& e)
    {
        // For a Poco exception what() gives only the fixed name of its class; displayText adds the
        // message, here the path and the system's reason. This handler has to stand first, because
        // Poco::Exception is itself a std::exception.
        return e.displayText();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "";
}

// Constructs the list without asking it for an entry, so the text comes from opening alone.
// Another type of exception passes through and fails the test.
std::string openErrorOf(const std::string& name)
{
    try
    {
        FileList list(name, '\n');
    }
    catch (const Poco::OpenFileException& e)
    {
        return e.displayText();
    }
    return "";
}

/// A pipe's two ends.
struct Pipe
{
    Pipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        Read.reset(fds[0]);
        Write.reset(fds[1]);
    }
    void write(const std::string& bytes) const
    {
        // ASSERT_EQ leaves only this method when it fails; the calling test runs on. The thread
        // that writes is also the one that reads later, so the bytes must fit in the pipe's
        // buffer, or the write would block for good.
        ASSERT_EQ(::write(Write.get(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    support::Fd Read{-1};
    support::Fd Write{-1};
};

/// Standard input replaced by fd while it lives.
class StandardInput
{
public:
    // The old descriptor is copied in the initializer, before dup2 replaces it. If standard input
    // was closed, dup gives -1, and the destructor then closes descriptor 0 again instead of
    // restoring it.
    explicit StandardInput(int fd) : Saved(::dup(STDIN_FILENO))
    {
        if (::dup2(fd, STDIN_FILENO) != STDIN_FILENO)
            throw std::runtime_error("dup2");
    }
    ~StandardInput()
    {
        if (Saved.get() >= 0)
            ::dup2(Saved.get(), STDIN_FILENO);
        else
            ::close(STDIN_FILENO);
    }
    StandardInput(const StandardInput&) = delete;
    StandardInput& operator=(const StandardInput&) = delete;

private:
    support::Fd Saved;
};

} // namespace

TEST(FileListEntries, EndedByTheDelimiterOrTheEndEmptyOnesSkipped)
{
    support::TempDir dir;
    const std::string big(70000, 'x');
    // Contents holding a NUL are built with their length, since a string made from the bare
    // literal would end at the first NUL: "/a\0/b\0" with 6 is two whole entries.
    const struct
    {
        std::string name;
        char delimiter;
        std::string content;
        Entries entries;
    } cases[] = {
        {"lines", '\n', "/a\n/b\n", {"/a", "/b"}},
        {"no final line end", '\n', "/a\n/b", {"/a", "/b"}},
        {"empty lines", '\n', "\n\n/a\n\n\n/b\n\n", {"/a", "/b"}},
        {"an empty list", '\n', "", {}},
        {"only line ends", '\n', "\n\n\n", {}},
        {"CR and blanks belong to the entry", '\n', " /a \r\n\t\n", {" /a \r", "\t"}},
        {"an entry longer than a block", '\n', "/a\n" + big + "\n/b", {"/a", big, "/b"}},
        {"names", '\0', std::string("/a\0/b\0", 6), {"/a", "/b"}},
        {"no final NUL", '\0', std::string("/a\0/b", 5), {"/a", "/b"}},
        {"empty names", '\0', std::string("\0\0/a\0\0", 6), {"/a"}},
        {"line ends inside names", '\0', std::string("/a\n/b\0\n\0", 8), {"/a\n/b", "\n"}},
        {"a name longer than a block", '\0', big + std::string("\0/b", 3), {big, "/b"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FileList list(dir.write("list", c.content), c.delimiter);
        EXPECT_EQ(entriesOf(list), c.entries);
        std::string entry = "kept";
        // The end lasts: one more call after the last entry still gives none.
        EXPECT_FALSE(list.next(entry));
    }
}

TEST(FileListEntries, ANulInALineEndsTheListNamingTheEntry)
{
    support::TempDir dir;
    const std::string big(70000, 'x');
    const struct
    {
        std::string name;
        std::string content;
        Entries before;
        std::string entry;
    } cases[] = {
        {"the first entry", std::string("/a\0/b\n", 6), {}, "1"},
        {"after entries", std::string("/a\n/b\n/c\0\n", 10), {"/a", "/b"}, "3"},
        {"empty lines count", std::string("\n\n/a\n\0", 6), {"/a"}, "4"},
        {"a list of names", std::string("/a\0/b\0", 6), {}, "1"},
        {"the next block", "/a\n" + big + std::string("\0", 1), {"/a"}, "2"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("list", c.content);
        FileList list(path, '\n');
        // Collected here and not by entriesOf, which would lose the entries given before the
        // exception.
        Entries before;
        std::string error;
        try
        {
            for (std::string entry; list.next(entry);)
                before.push_back(entry);
        }
        catch (const std::runtime_error& e)
        {
            error = e.what();
        }
        EXPECT_EQ(before, c.before);
        EXPECT_EQ(error, "a NUL byte in list entry " + c.entry + " of " + path +
                             ": use -0 for a list that find -print0 writes");
    }
}

TEST(FileListEntries, WhatCannotBeOpenedOrReadIsToldWithTheSystemsReason)
{
    support::TempDir dir;
    const std::string missing = dir.file("missing");
    EXPECT_EQ(openErrorOf(missing), "Cannot open file: " + missing + ": No such file or directory");
    EXPECT_EQ(openErrorOf(dir.path()), "Cannot open file: " + dir.path() + ": Is a directory");
    EXPECT_EQ(openErrorOf(""), "Cannot open file: : No such file or directory");
    // Reading the process's own memory at address 0 fails, after the open succeeded.
    FileList unreadable("/proc/self/mem", '\n');
    EXPECT_EQ(errorOf(unreadable), "Cannot read file: /proc/self/mem: Input/output error");
}

TEST(FileListEntries, APipeIsReadAsItIsWrittenUntilItClosesOrTheListIsInterrupted)
{
    const std::optional<std::string> closed;
    const std::optional<std::string> none;
    // In spanning, "/b" waits in the list until "c\n" completes it to "/bc", and "/d" is given
    // without a line end once the writer has closed. In interrupted, the "/b" already read is
    // dropped, and lines written after the interruption are not given either.
    const struct
    {
        /// What is written before next is asked; closed: the writer closes.
        std::optional<std::string> written;
        bool interrupted;
        std::optional<std::string> entry;
    } spanning[] = {{"/a\n/b", false, "/a"},
                    {"c\n\n/d", false, "/bc"},
                    {closed, false, "/d"},
                    {"", false, none}},
      interrupted[] = {{"/a\n/b", false, "/a"},
                       {"", true, none},
                       {"c\n/d\n", false, none},
                       {closed, false, none}};
    // The two arrays become vectors of one type so that a single loop can run both. Each step must
    // leave next something to answer with, be it a full entry, the end or an interruption;
    // otherwise the call would wait forever.
    for (const auto& steps : {std::vector(std::begin(spanning), std::end(spanning)),
                              std::vector(std::begin(interrupted), std::end(interrupted))})
    {
        Pipe pipe;
        // The path opens the pipe a second time, beside pipe.Read. As that end stays open for the
        // whole run, writing after the interruption always has a reader and raises no SIGPIPE.
        FileList list("/dev/fd/" + std::to_string(pipe.Read.get()), '\n');
        for (const auto& step : steps)
        {
            SCOPED_TRACE(step.written.value_or("closed"));
            // No value means close, while an empty string means that nothing is written and the
            // pipe stays as it is.
            if (!step.written)
                pipe.Write.reset();
            else if (!step.written->empty())
                pipe.write(*step.written);
            if (step.interrupted)
                list.interrupt();
            std::string entry;
            const bool given = list.next(entry);
            EXPECT_EQ(given, step.entry.has_value());
            // What is left in the entry when none is given is no one's.
            EXPECT_EQ(given ? entry : "", step.entry.value_or(""));
        }
    }
}

TEST(FileListEntries, DashIsStandardInputAndIsNamedSo)
{
    {
        Pipe pipe;
        // Declared after the pipe and so destroyed before it: standard input is restored while the
        // pipe still exists.
        const StandardInput input(pipe.Read.get());
        pipe.write(std::string("/a\0/b", 5));
        // Without this the list would never see the end, and entriesOf would block.
        pipe.Write.reset();
        FileList list("-", '\0');
        EXPECT_EQ(entriesOf(list), (Entries{"/a", "/b"}));
    }
    {
        Pipe pipe;
        const StandardInput input(pipe.Read.get());
        pipe.write(std::string("/a\0", 3));
        pipe.Write.reset();
        FileList list("-", '\n');
        EXPECT_EQ(errorOf(list),
                  "a NUL byte in list entry 1 of -: use -0 for a list that find -print0 writes");
    }
    support::TempDir dir;
    // Both descriptors are valid but cannot be read as a list, one being a directory and the other
    // open only for writing. The constructor must already refuse them, as openErrorOf never calls
    // next.
    const struct
    {
        std::string name;
        int flags;
        std::string error;
    } cases[] = {
        {dir.path(), O_RDONLY | O_DIRECTORY, "Cannot open file: standard input: Is a directory"},
        {dir.write("out", ""), O_WRONLY, "Cannot open file: standard input: Bad file descriptor"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.error);
        const support::Fd fd(::open(c.name.c_str(), c.flags | O_CLOEXEC));
        ASSERT_GE(fd.get(), 0);
        const StandardInput input(fd.get());
        EXPECT_EQ(openErrorOf("-"), c.error);
    }
}

TEST(FileListEntries, EachEntryIsPreparedBeforeItIsGiven)
{
    support::TempDir dir;
    // The empty line yields no "[]", so skipping looks at the entry as read, before the function
    // has changed it.
    FileList list(dir.write("list", "/a\n\n/b\n"), '\n',
                  [](std::string& entry) { entry = "[" + entry + "]"; });
    EXPECT_EQ(entriesOf(list), (Entries{"[/a]", "[/b]"}));
}
