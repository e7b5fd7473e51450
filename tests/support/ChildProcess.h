#ifndef SUPPORT_CHILDPROCESS_INCLUDED
#define SUPPORT_CHILDPROCESS_INCLUDED

#include "support/Fd.h"
#include "support/PseudoTerminal.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace support
{

/// A program started as a child, for a test or the benchmark, with standard input on
/// /dev/null or a file; killed and reaped on destruction if still running.
class ChildProcess
{
public:
    /// Where one of the child's output streams goes.
    struct Output
    {
        enum class To
        {
            Inherited,
            Null,
            File,     ///< made, or emptied
            Pipe,     ///< read by readOutput
            Terminal, ///< the child's own pseudo-terminal, read by readOutput
            Stdout    ///< standard error only: wherever standard output goes
        };
        To to = To::Inherited;
        std::string path;

        static Output null() { return {To::Null, ""}; }
        static Output file(const std::string& path) { return {To::File, path}; }
        static Output pipe() { return {To::Pipe, ""}; }
        static Output terminal() { return {To::Terminal, ""}; }
        static Output stdoutToo() { return {To::Stdout, ""}; }
    };

    struct Options
    {
        /// Put in place of the parent's variables of the same name.
        std::map<std::string, std::string> env;
        std::string cwd;
        uid_t uid = static_cast<uid_t>(-1); ///< -1: the current user
        /// When set, the child's limit of open descriptors (RLIMIT_NOFILE, soft and hard), and
        /// it starts with standard input, output and error alone.
        unsigned int openFiles = 0;
        int cpu = -1; ///< the one CPU it runs on; -1: any
        /// SIGTERM to the child when the thread that started it ends, so that a test or
        /// benchmark ended by a signal leaves nothing running.
        bool endWithParent = false;
        /// Standard input from this file; empty: /dev/null.
        std::string in;
        Output out;
        Output err;
        unsigned short terminalColumns = 80;
    };

    /// Starts argv[0] (a path) with argv. Throws std::runtime_error when it cannot be started
    /// (the program missing included).
    ChildProcess(const std::vector<std::string>& argv, const Options& options);
    /// Standard output and error to outputFile when given, else the parent's.
    explicit ChildProcess(const std::vector<std::string>& argv, const std::string& outputFile = "");
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return Pid; }
    /// Sends the signal while it runs.
    void signal(int number) const;
    /// SIGKILL, then reaped; nothing once it has ended.
    void kill();
    /// The exit status (128 + the signal's number when a signal ended it), or nullopt if
    /// still running at the deadline.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    /// Once ended: the signal that ended it, 0 when it exited.
    int endSignal() const { return EndSignal; }
    /// Once ended: the resources it used.
    const rusage& usage() const { return Usage; }
    /// Once ended: its user and system CPU seconds.
    double cpuSeconds() const;

    /// Reads what comes through a pipe or the terminal until the child has closed them all,
    /// calling tick, when given, every few milliseconds; false when the deadline came first.
    bool readOutput(std::chrono::steady_clock::time_point deadline,
                    const std::function<void()>& tick = {});
    /// What standard output's pipe brought, or the terminal's bytes when standard output
    /// alone is on it.
    const std::string& out() const { return Out; }
    /// What standard error's pipe or terminal brought (standard output's bytes too when both
    /// are on the terminal).
    const std::string& err() const { return Err; }

private:
    void start(const std::vector<std::string>& argv, const Options& options);
    /// True once it has ended, its status and usage then kept.
    bool reaped(bool block);

    pid_t Pid = -1;
    std::optional<int> Status;
    int EndSignal = 0;
    rusage Usage{};
    Fd Exit{-1}; // readable once the child has ended, where the kernel gives one
    Fd OutPipe{-1};
    Fd ErrPipe{-1};
    std::unique_ptr<PseudoTerminal> Terminal;
    std::string Out;
    std::string Err;
    std::string* TerminalText = &Err;
};

} // namespace support

#endif
