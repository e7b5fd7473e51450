#ifndef TESTS_APP_ENDTOEND_INCLUDED
#define TESTS_APP_ENDTOEND_INCLUDED

#include "Process.h"

#include "support/StandInProcess.h"
#include "support/SummaryText.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

using support::RULE;
using support::withoutTime;

/// A private folder, a configuration file in it, and the real lumclient binary.
class EndToEnd : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /// Starts the stand-in server, recording every request, and points the configuration at
    /// it. kind: "unix" (a socket in a folder of its own) or "tcp" (127.0.0.1, a free port);
    /// extra: more arguments for the program, such as "--fast".
    support::StandInProcess& server(const std::string& script = "",
                                    const std::string& kind = "unix",
                                    const std::vector<std::string>& extra = {});
    void writeConfig(const std::string& text);
    std::string file(const std::string& name, const std::string& content = "clean\n");
    std::string mkdir(const std::string& name);
    /// count empty files f0000 ... in dir, made with open(2) so a big tree is quick to lay out.
    std::set<std::string> files(const std::string& dir, int count);
    ProcessResult lumclient(const std::vector<std::string>& args, ProcessOptions options = {});

    support::TempDir Root{"lum-e2e"};
    std::string Dir;
    std::string Config;
    std::unique_ptr<support::StandInProcess> Server;
    int Servers = 0;
};

/// text times times over.
std::string repeated(const std::string& text, int times);

/// The lines of a text, without their line ends.
std::vector<std::string> lines(const std::string& text);

/// text as a regular expression that matches it and nothing else.
std::string quoted(const std::string& text);

/// What a terminal shows after the bytes: carriage return, erase to the line's end and line
/// feed (which the terminal's output mode turns into a new line) are obeyed.
std::string screen(const std::string& bytes);

/// The lines of the usage text.
extern const std::string USAGE;

#endif
