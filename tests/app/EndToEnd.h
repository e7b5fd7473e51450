#ifndef TESTS_APP_ENDTOEND_INCLUDED
#define TESTS_APP_ENDTOEND_INCLUDED

#include "Process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

/// The stand-in server program, listening until destroyed, recording every request.
class StandInProcess
{
public:
    /// kind: "unix" (a socket in dir), "tcp" (127.0.0.1, a free port) or "tcp6" (::1, a
    /// free port); extra: more arguments for the program, such as "--fast".
    StandInProcess(const std::string& dir, const std::string& kind, const std::string& script,
                   const std::vector<std::string>& extra = {});
    ~StandInProcess();
    StandInProcess(const StandInProcess&) = delete;
    StandInProcess& operator=(const StandInProcess&) = delete;

    const std::string& address() const { return Address; }
    /// Every request received so far, exact bytes, in arrival order; a restart keeps them.
    std::vector<std::string> requests() const;
    /// Ends the server with SIGKILL, the way a crash would: its socket file stays behind.
    void kill();
    /// Starts it again with the same arguments; a Unix socket keeps its address.
    void start();

private:
    std::vector<std::string> Argv;
    std::string ReadyFile;
    std::string RecordFile;
    std::string Address;
    pid_t Pid = -1;
};

/// A private folder, a configuration file in it, and the real lumclient binary.
class EndToEnd : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /// Starts the stand-in server and points the configuration at it.
    StandInProcess& server(const std::string& script = "", const std::string& kind = "unix",
                           const std::vector<std::string>& extra = {});
    void writeConfig(const std::string& text);
    std::string file(const std::string& name, const std::string& content = "clean\n");
    std::string mkdir(const std::string& name);
    ProcessResult lumclient(const std::vector<std::string>& args, ProcessOptions options = {});

    std::string Dir;
    std::string Config;
    std::unique_ptr<StandInProcess> Server;
    int Servers = 0;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

/// The lines of a text, without their line ends.
std::vector<std::string> lines(const std::string& text);

/// The standard anti-malware test string, put together at run time.
std::string testVirus();

/// The twelve lines of the usage text.
extern const std::string USAGE;

#endif
