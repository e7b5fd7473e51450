/*
 * Starts a program with fork and exec, and collects its output, end status and resource usage.
 * start() prepares a Plan, forks, and blocks on a report pipe: end of file there means exec took
 * over, while a step number and errno become an exception. readOutput() then gathers pipe and
 * terminal bytes into Out and Err. wait(), kill() and the destructor learn of the end through
 * reaped(), which fills Status, and a filled Status stops further signals and waits.
 */
#include "support/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace support
{

namespace
{

using To = ChildProcess::Output::To;

/// What the child did last before it gave up, for the parent's message.
const char* const STEPS[] = {"parent gone",    "standard input",   "output file", "dup2",
                             "working folder", "descriptor limit", "user",        "exec"};

/// Everything the child needs, made before the fork: the child of a threaded process must
/// not allocate.
struct Plan
{
    std::vector<std::string> words;
    std::vector<std::string> environment;
    // argv and envp point into the strings of words and environment, so neither vector may change
    // once these are filled.
    std::vector<char*> argv;
    std::vector<char*> envp;
    const ChildProcess::Options& options;
    // Read before the fork, so that the child can compare it with getppid().
    pid_t parent = ::getpid();
    int outWrite = -1; // the pipe's or the terminal's side the child writes to
    int errWrite = -1;
    int report = -1; // closed by exec; else the step and errno that failed
};

// The closing null ends the array as execve expects. The pointers hold only while texts and its
// strings stay unchanged.
std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

/// The parent's environment with env's entries in place of those of the same name.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& env)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text = *entry;
        // "PATH=/bin" is looked up as "PATH"; an entry without '=' is looked up whole.
        if (env.count(text.substr(0, text.find('='))) == 0)
            result.push_back(text);
    }
    for (const auto& [name, value] : env)
        result.push_back(name + "=" + value);
    return result;
}

// Call it straight after the failed call, while errno is still that call's. It leaves by _exit, so
// the parent's exit handlers and buffered output, copied by the fork, do not run a second time in
// the child.
[[noreturn]] void fail(const Plan& plan, int step)
{
    const int report[2] = {step, errno};
    [[maybe_unused]] const ssize_t written = ::write(plan.report, report, sizeof report);
    ::_exit(127);
}

/// Puts one output stream in place; in the child.
void direct(const Plan& plan, const ChildProcess::Output& output, int target, int piped, int null)
{
    // Stays -1 for Inherited, which leaves target as the parent had it.
    int fd = -1;
    if (output.to == To::Null)
        fd = null;
    else if (output.to == To::Pipe || output.to == To::Terminal)
        fd = piped;
    else if (output.to == To::Stdout)
        fd = STDOUT_FILENO;
    else if (output.to == To::File &&
             (fd = ::open(output.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) < 0)
        fail(plan, 2);
    // The copy dup2 makes is not close-on-exec, so the stream outlives exec while the original
    // pipe end does not.
    if (fd >= 0 && ::dup2(fd, target) < 0)
        fail(plan, 3);
}

// Closes everything from 3 up except the report pipe, still needed to tell of a failed step. With
// report at 7, that is 3 to 6 and then 8 upwards.
void limitDescriptors(const Plan& plan, unsigned int limit)
{
    // What the test runner left open would count against the limit.
    if (plan.report > 3)
        ::close_range(3, static_cast<unsigned int>(plan.report) - 1, 0);
    ::close_range(static_cast<unsigned int>(plan.report) + 1, ~0U, 0);
    const ::rlimit both{limit, limit};
    if (::setrlimit(RLIMIT_NOFILE, &both) != 0)
        fail(plan, 5);
}

// The groups are changed first: once the user id is given up, the process may no longer have the
// right to change them.
void becomeUser(const Plan& plan, uid_t uid)
{
    const gid_t gid = uid;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
        ::setresuid(uid, uid, uid) != 0)
        fail(plan, 6);
}

/// In the child, after the fork: only calls that are safe there.
[[noreturn]] void execChild(const Plan& plan)
{
    const ChildProcess::Options& options = plan.options;
    if (options.endWithParent)
    {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A parent that ended before the prctl call sends no signal, and only a changed parent id
        // shows it.
        if (::getppid() != plan.parent)
            fail(plan, 0);
    }
    if (options.cpu >= 0)
    {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(options.cpu, &one);
        ::sched_setaffinity(0, sizeof one, &one);
    }
    // Opened even when options.in names a file, since either output may still ask for it.
    const int null = ::open("/dev/null", O_RDWR);
    const int in = options.in.empty() ? null : ::open(options.in.c_str(), O_RDONLY);
    if (null < 0 || in < 0 || ::dup2(in, STDIN_FILENO) < 0)
        fail(plan, 1);
    // Standard output goes first, because To::Stdout copies whatever descriptor 1 is by then.
    direct(plan, options.out, STDOUT_FILENO, plan.outWrite, null);
    direct(plan, options.err, STDERR_FILENO, plan.errWrite, null);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0)
        fail(plan, 4);
    // Comes after the files are open and in place: it closes their original descriptors, and a low
    // limit could make an open fail.
    if (options.openFiles != 0)
        limitDescriptors(plan, options.openFiles);
    // Late on purpose in the order: the files above are opened and the folder entered with the
    // starting user's rights.
    if (options.uid != static_cast<uid_t>(-1))
        becomeUser(plan, options.uid);
    ::execve(plan.argv[0], plan.argv.data(), plan.envp.data());
    // execve returns only when it failed.
    fail(plan, 7);
}

/// A pipe's two ends, close-on-exec, so that no other child gets a copy.
void openPipe(Fd& read, Fd& write)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("ChildProcess: pipe (" + std::string(std::strerror(errno)) + ")");
    read.reset(ends[0]);
    write.reset(ends[1]);
}

// Makes one read of at most 64 KiB, so readOutput() gets back to its other sources and its
// deadline. End of file, or an error other than EINTR, closes fd, which marks that source as
// finished.
void drain(Fd& fd, std::string& into)
{
    char buffer[65536];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0)
        into.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
        fd.reset(); // a terminal says EIO once the child's copies are closed
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options)
{
    start(argv, options);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& outputFile)
{
    Options options;
    if (!outputFile.empty())
    {
        options.out = Output::file(outputFile);
        options.err = Output::stdoutToo();
    }
    start(argv, options);
}

void ChildProcess::start(const std::vector<std::string>& argv, const Options& options)
{
    // Without this check argv[0] would be the closing null, and the error message would read the
    // front of an empty vector.
    if (argv.empty())
        throw std::runtime_error("ChildProcess: no program given");
    Plan plan{argv, environmentWith(options.env), {}, {}, options};
    plan.argv = pointersTo(plan.words);
    plan.envp = pointersTo(plan.environment);
    Fd outWrite(-1);
    Fd errWrite(-1);
    if (options.out.to == To::Pipe)
        openPipe(OutPipe, outWrite);
    if (options.err.to == To::Pipe)
        openPipe(ErrPipe, errWrite);
    if (options.out.to == To::Terminal || options.err.to == To::Terminal)
        Terminal = std::make_unique<PseudoTerminal>(options.terminalColumns);
    // Where a stream is neither piped nor on the terminal this is -1, and direct() does not use
    // it.
    plan.outWrite = options.out.to == To::Terminal ? Terminal->slave() : outWrite.get();
    plan.errWrite = options.err.to == To::Terminal ? Terminal->slave() : errWrite.get();
    Fd reportRead(-1);
    Fd reportWrite(-1);
    openPipe(reportRead, reportWrite);
    plan.report = reportWrite.get();

    Pid = ::fork();
    if (Pid < 0)
        throw std::runtime_error("ChildProcess: cannot fork (" + std::string(std::strerror(errno)) +
                                 ")");
    if (Pid == 0)
        execChild(plan);
    // The parent's copies of the write ends must go first: while one is open, neither the read
    // below nor readOutput() would see end of file.
    reportWrite.reset();
    outWrite.reset();
    errWrite.reset();
    if (Terminal)
        Terminal->closeSlave();
    // With both streams on one terminal their bytes cannot be told apart, so all of them go to
    // Err.
    TerminalText = options.err.to == To::Terminal ? &Err : &Out;
    Exit.reset(static_cast<int>(::syscall(SYS_pidfd_open, Pid, 0)));

    int report[2] = {0, 0};
    ssize_t got = 0;
    while ((got = ::read(reportRead.get(), report, sizeof report)) < 0 && errno == EINTR)
    {
    }
    if (got <= 0)
        return;
    // The destructor does not run for an object whose constructor throws, so the failed child is
    // reaped here.
    reaped(true);
    throw std::runtime_error("ChildProcess: cannot start " + argv.front() + ": " +
                             STEPS[report[0]] + ": " + std::strerror(report[1]));
}

ChildProcess::~ChildProcess()
{
    kill();
}

// A child that has ended but is not reaped still holds its pid, so the number cannot yet belong to
// another process. After reaping it can, and Status then blocks the call.
void ChildProcess::signal(int number) const
{
    if (!Status)
        ::kill(Pid, number);
}

void ChildProcess::kill()
{
    // Never kill(-1): that would reach every process of the user.
    if (Status || Pid <= 0)
        return;
    ::kill(Pid, SIGKILL);
    reaped(true);
}

// With block false it returns at once, and wait4 giving 0 means the child still runs. wait4 is
// used because it fills Usage along with the status.
bool ChildProcess::reaped(bool block)
{
    int status = 0;
    pid_t done = 0;
    while ((done = ::wait4(Pid, &status, block ? 0 : WNOHANG, &Usage)) < 0 && errno == EINTR)
    {
    }
    if (done != Pid)
        return false;
    EndSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // "exit 3" gives 3; an end by SIGTERM, number 15, gives 128 + 15 = 143.
    Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + EndSignal;
    Exit.reset();
    return true;
}

// A time of 1 s and 250000 us counts as 1.25. Before the child is reaped Usage is all zero, and so
// is the result.
double ChildProcess::cpuSeconds() const
{
    auto seconds = [](const timeval& time)
    { return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6; };
    return seconds(Usage.ru_utime) + seconds(Usage.ru_stime);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The child is checked before the deadline, so even a zero timeout notices one that has
    // already ended.
    while (!Status && !reaped(false))
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // Where the kernel gives no descriptor for the child's end, the wait is a poll.
        pollfd end{Exit.get(), POLLIN, 0};
        // The cap keeps the wait within an int; the loop works out the time left again after each
        // round.
        if (Exit.get() >= 0)
            ::poll(&end, 1, static_cast<int>(std::min<long>(left.count(), 1000000)));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Status;
}

// A child blocked on a full pipe cannot end, so call this before wait() when it may write much.
// After false the sources stay open and the text so far is kept, so a later call can go on. A
// grandchild holding a write end also keeps the loop going.
bool ChildProcess::readOutput(std::chrono::steady_clock::time_point deadline,
                              const std::function<void()>& tick)
{
    Fd none(-1);
    Fd& terminal = Terminal ? Terminal->master() : none;
    Fd* const sources[3] = {&OutPipe, &ErrPipe, &terminal};
    std::string* const texts[3] = {&Out, &Err, TerminalText};
    while (OutPipe.get() >= 0 || ErrPipe.get() >= 0 || terminal.get() >= 0)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        if (tick)
            tick();
        // poll skips entries with a negative descriptor, so finished sources can keep their place.
        pollfd entries[3];
        for (int i = 0; i < 3; ++i)
            entries[i] = {sources[i]->get(), POLLIN, 0};
        // With a tick the wait is at most 5 ms, so that a silent child does not hold up the next
        // call.
        const long wait = std::min<long>(left.count(), tick ? 5 : 1000000);
        if (::poll(entries, 3, static_cast<int>(wait)) <= 0)
            continue;
        // Any event counts, not just POLLIN: a hang-up without data must reach drain() too, or the
        // source would never be closed.
        for (int i = 0; i < 3; ++i)
            if (sources[i]->get() >= 0 && entries[i].revents != 0)
                drain(*sources[i], *texts[i]);
    }
    return true;
}

} // namespace support
