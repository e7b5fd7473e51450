#ifndef TESTS_APP_PROCESS_INCLUDED
#define TESTS_APP_PROCESS_INCLUDED

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

/// What a finished child process left behind.
struct ProcessResult
{
    std::string out;
    std::string err;
    int status = -1; ///< exit status, or -1 when it did not exit normally
    int signal = 0;  ///< the signal that ended it, 0 when it exited
    bool timedOut = false;
};

/// How to start a child: extra environment, working directory, user to run as, where its
/// output goes.
struct ProcessOptions
{
    std::map<std::string, std::string> env;
    std::string cwd;
    uid_t uid = static_cast<uid_t>(-1); ///< -1: the current user
    /// When set, the child's limit of open descriptors (RLIMIT_NOFILE, soft and hard), and it
    /// starts with standard input, output and error alone.
    unsigned int openFiles = 0;
    std::chrono::seconds timeout{120};
    /// When set, standard input comes from this file instead of /dev/null.
    std::string stdinPath;
    /// When set, standard output goes to this file and out stays empty.
    std::string stdoutPath;
    /// Standard error on a pseudo-terminal of its own, in raw mode so that err holds the
    /// bytes exactly as written.
    bool stderrOnTerminal = false;
    /// Standard output on that same terminal: its bytes are in err, among the others.
    bool stdoutOnTerminal = false;
    unsigned short terminalColumns = 80;
    /// When set, the signal is sent to the child once signalWhen, asked every few
    /// milliseconds with the output so far, first says so.
    int signal = 0;
    std::function<bool(const ProcessResult&)> signalWhen;
};

/// Runs argv to its end, capturing standard output and standard error; a child that
/// outlives the timeout is killed.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

#endif
