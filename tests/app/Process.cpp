/*
 * Runs a child process and collects what it writes, under a deadline. runProcess makes the pipes
 * or the terminal, forks, and lets the child redirect its descriptors before execChild applies the
 * options and replaces the program. The parent gives up its copies of the writing ends, then polls
 * and drains until both streams have closed or time is up, and finally reaps the child. A
 * descriptor of -1 means "not used" or "already closed" throughout.
 */
#include "Process.h"

#include "PseudoTerminal.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Runs in the forked child and leaves only through exec or _exit, which skips the exit handlers
// and stdio buffers copied from the parent. Status 126 means the setup failed, 127 that exec did.
// execv does not search PATH, so argv[0] must be a path.
[[noreturn]] void execChild(const std::vector<std::string>& argv, const ProcessOptions& options)
{
    for (const auto& [name, value] : options.env)
        ::setenv(name.c_str(), value.c_str(), 1);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0)
        ::_exit(126);
    if (options.openFiles != 0)
    {
        // What the test runner left open would count against the limit.
        ::close_range(3, ~0U, 0);
        const ::rlimit limit{options.openFiles, options.openFiles};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            ::_exit(126);
    }
    if (options.uid != static_cast<uid_t>(-1))
    {
        // The group takes the same number as the user. Groups must change before the user, since
        // an unprivileged user may no longer change them.
        const gid_t gid = options.uid;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
            ::setresuid(options.uid, options.uid, options.uid) != 0)
            ::_exit(126);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

int exitStatus(int raw)
{
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Reads once per call; the caller polls again for the rest. End of file and errors other than
// EINTR both close the stream and set fd to -1, which is how the loop in runProcess learns of the
// end. A terminal's master reports EIO on Linux once its other side is closed.
void drain(int& fd, std::string& into)
{
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0)
    {
        into.append(buffer, static_cast<std::size_t>(n));
        return;
    }
    if (n < 0 && errno == EINTR)
        return;
    ::close(fd);
    fd = -1;
}

/// A pipe for the child to write to; both ends -1 when it is not wanted.
void openPipe(bool wanted, int (&fds)[2])
{
    // Close-on-exec applies to these descriptors only: the copies dup2 makes on 1 and 2 lack the
    // flag and survive exec.
    fds[0] = fds[1] = -1;
    if (wanted && ::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
}

void closeFd(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options)
{
    if (options.stdoutOnTerminal && !options.stderrOnTerminal)
        throw std::invalid_argument("standard output on a terminal needs standard error there");
    int out[2];
    int err[2];
    openPipe(!options.stdoutOnTerminal && options.stdoutPath.empty(), out);
    openPipe(!options.stderrOnTerminal, err);
    PseudoTerminal terminal(options.stderrOnTerminal, options.terminalColumns);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0)
    {
        int stdoutFd = options.stdoutOnTerminal ? terminal.slave() : out[1];
        if (!options.stdoutPath.empty())
            stdoutFd = ::open(options.stdoutPath.c_str(), O_WRONLY);
        ::dup2(stdoutFd, 1);
        ::dup2(options.stderrOnTerminal ? terminal.slave() : err[1], 2);
        const std::string in = options.stdinPath.empty() ? "/dev/null" : options.stdinPath;
        ::dup2(::open(in.c_str(), O_RDONLY), 0);
        execChild(argv, options);
    }
    // While the parent held a writing end, its own reads would never meet the end of file.
    closeFd(out[1]);
    closeFd(err[1]);
    // Once the child has its copy, reading the master ends when the child's copies close.
    terminal.closeSlave();

    ProcessResult result;
    int fds[2] = {out[0], options.stderrOnTerminal ? terminal.releaseMaster() : err[0]};
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    bool signalled = false;
    while (fds[0] >= 0 || fds[1] >= 0)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        // The signal goes out at most once, and signalWhen is not called again afterwards.
        const bool signalDue = options.signal != 0 && !signalled;
        if (signalDue && options.signalWhen(result))
        {
            ::kill(pid, options.signal);
            signalled = true;
        }
        // poll ignores negative descriptors, so a stream that has closed can keep its slot.
        pollfd entries[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        // While the signal is due the wait is at most 5 ms, so the condition is asked again even
        // if the child prints nothing.
        const long wait = signalDue ? std::min(left.count(), 5L) : left.count();
        if (::poll(entries, 2, static_cast<int>(wait)) <= 0)
            continue;
        // Any event counts, not just POLLIN: a closed writer may raise POLLHUP alone, and only the
        // read then ends the stream.
        if (fds[0] >= 0 && entries[0].revents != 0)
            drain(fds[0], result.out);
        if (fds[1] >= 0 && entries[1].revents != 0)
            drain(fds[1], result.err);
    }
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
    // Reaps the child on the timeout path too, where it has just been killed: status is then
    // normally -1 and signal SIGKILL.
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    result.status = exitStatus(raw);
    result.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    return result;
}
