#ifndef TESTS_APP_PROCESS_INCLUDED
#define TESTS_APP_PROCESS_INCLUDED

#include "support/ChildProcess.h"

#include <chrono>
#include <functional>
#include <string>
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

/// How to start a child (both its output streams read into the result unless told
/// otherwise), how long it may take, and a signal to send it on the way.
struct ProcessOptions : support::ChildProcess::Options
{
    ProcessOptions();

    std::chrono::seconds timeout{120};
    /// When set, the signal is sent to the child once signalWhen, asked every few
    /// milliseconds with the child and its output so far, first says so.
    int signal = 0;
    std::function<bool(const support::ChildProcess&)> signalWhen;
    /// When set, asked every few milliseconds with the child and its output so far while it
    /// runs: what a test does once the child has reached a point.
    std::function<void(const support::ChildProcess&)> watch;
};

/// Runs argv to its end, capturing what options say; a child that outlives the timeout is
/// killed.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

#endif
