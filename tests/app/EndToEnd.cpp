#include "EndToEnd.h"

#include "support/FileText.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

const std::string USAGE = "Syntax: lumclient [options] <command>\n"
                          "\n"
                          "Options:\n"
                          " -s:\tSummary\n"
                          "\tGive Summary of found Viruses\n"
                          "\n"
                          " -q:\tQuiet\n"
                          "\tBe quiet und do no print output from lumserver except Summary\n"
                          "\n"
                          " -x:\tXMLWriter\n"
                          "\tPrint an XML output with Summary of found Viruses\n"
                          "\n"
                          " -f:\tfile-list\n"
                          "\tScan each path listed in FILE, one a line (- for standard input); "
                          "no command is needed\n"
                          "\n"
                          " -0:\tnull\n"
                          "\tThe list's paths end with a NUL byte, as find -print0 writes them\n"
                          "\n"
                          " --exclude-dir\n"
                          "\tDo not enter the directory DIR (repeatable)\n"
                          "\n"
                          " --move\n"
                          "\tMove infected files into DIR\n"
                          "\n"
                          " --copy\n"
                          "\tCopy infected files into DIR\n"
                          "\n"
                          " --restore\n"
                          "\tPut a file moved into DIR back\n"
                          "\n"
                          " --restore-into\n"
                          "\tWith --restore: into the folder DIR, not the one the file left\n"
                          "\n"
                          " --list\n"
                          "\tList what the quarantine folder DIR holds and held\n"
                          "\n"
                          " --json\n"
                          "\tWrite a JSON line for each file and notice to FILE (- for standard "
                          "output, alone there)\n"
                          "\n"
                          " --one-file-system\n"
                          "\tBelow each match, enter no directory of another file system\n"
                          "\n";

// A line feed ends a line rather than starting one: "a\n\nb\n" gives "a", "" and "b", and an empty
// text gives no lines.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size())
    {
        const std::size_t end = text.find('\n', pos);
        // Without a further line feed end is npos; the count is then larger than what is left, and
        // substr stops at the end of the text.
        out.push_back(text.substr(pos, end - pos));
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// Overwritten characters stay until erased: "ab\rc" shows "cb", and a following "\x1b[K" cuts that
// to "c".
std::string screen(const std::string& bytes)
{
    // One row from the start, so that rows.back() is valid even for the first byte.
    std::vector<std::string> rows{""};
    std::size_t column = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        std::string& row = rows.back();
        if (bytes.compare(i, 3, "\x1b[K") == 0)
        {
            row.resize(std::min(row.size(), column));
            // The loop's own ++i skips the third byte of the sequence.
            i += 2;
        }
        else if (bytes[i] == '\r')
            column = 0;
        else if (bytes[i] == '\n')
        {
            // This may move the rows and leave the reference row dangling; it is not used again in
            // this pass.
            rows.emplace_back();
            column = 0;
        }
        else
        {
            if (row.size() <= column)
                row.resize(column + 1, ' ');
            row[column++] = bytes[i];
        }
    }
    std::string out;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i)
        out += rows[i] + "\n";
    // The last row gets no line feed, so the result ends with one only if the bytes did.
    return out + rows.back();
}

std::string quoted(const std::string& text)
{
    // In the replacement $& stands for the matched character and the backslash for itself: "a.b"
    // becomes "a\.b".
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

void EndToEnd::SetUp()
{
    Dir = Root.path();
    // Searchable by an unprivileged user, for the tests that drop to one.
    ::chmod(Dir.c_str(), 0755);
    Config = Dir + "/qzav.ini";
    writeConfig("[common]\nSocket=" + Dir + "/nobody.sock\n");
}

void EndToEnd::TearDown()
{
    Server.reset();
}

support::StandInProcess& EndToEnd::server(const std::string& script, const std::string& kind,
                                          const std::vector<std::string>& extra)
{
    Server.reset();
    // The counter gives each start a folder of its own: server1, server2 and so on.
    const std::string home = mkdir("server" + std::to_string(++Servers));
    const std::string scriptFile = home + "/lum.script";
    support::writeFile(scriptFile, script);
    std::vector<std::string> arguments = {"--script", scriptFile};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    Server = std::make_unique<support::StandInProcess>(home, "lum", kind, arguments,
                                                       support::StandInProcess::AnyCpu,
                                                       support::StandInProcess::Record::Yes);
    // Copies the text into the file Config names now; after a test has reassigned Config, that
    // other file is overwritten.
    writeConfig(support::readFile(Server->config()));
    return *Server;
}

void EndToEnd::writeConfig(const std::string& text)
{
    support::writeFile(Config, text);
}

std::string EndToEnd::file(const std::string& name, const std::string& content)
{
    return Root.write(name, content);
}

std::string EndToEnd::mkdir(const std::string& name)
{
    return Root.mkdir(name);
}

std::set<std::string> EndToEnd::files(const std::string& dir, int count)
{
    std::set<std::string> made;
    char name[32];
    for (int i = 0; i < count; ++i)
    {
        std::snprintf(name, sizeof name, "/f%04d", i);
        const std::string path = dir + name;
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        // Does not end the test: a file that cannot be made is reported and left out of the
        // returned set.
        EXPECT_GE(fd, 0) << path;
        if (fd < 0)
            continue;
        ::close(fd);
        made.insert(path);
    }
    return made;
}

ProcessResult EndToEnd::lumclient(const std::vector<std::string>& args, ProcessOptions options)
{
    std::vector<std::string> argv{LUMCLIENT_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    // emplace keeps an entry that is already there, so a test can pass its own LUMCLIENT_CONFIG.
    options.env.emplace("LUMCLIENT_CONFIG", Config);
    return runProcess(argv, options);
}
