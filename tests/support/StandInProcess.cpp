#include "support/StandInProcess.h"

#include "support/FileText.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace support
{

namespace
{

/// In the child, before exec: only calls that are safe after a fork in a threaded process.
[[noreturn]] void execServer(const std::vector<char*>& argv, int cpu, pid_t parent)
{
    // A test or benchmark ended by a signal must not leave its servers running.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        ::_exit(127);
    if (cpu >= 0)
    {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        ::sched_setaffinity(0, sizeof one, &one);
    }
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

std::string describeStatus(int status)
{
    return WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                             : "signal " + std::to_string(WTERMSIG(status));
}

} // namespace

StandInProcess::StandInProcess(const std::string& dir, const std::string& name,
                               const std::string& transport,
                               const std::vector<std::string>& arguments, int cpu, Record record)
    : Cpu(cpu), Ready(dir + "/" + name + ".ready"), Stats(dir + "/" + name + ".stats"),
      Recorded(record == Record::Yes ? dir + "/" + name + ".rec" : ""),
      Config(dir + "/" + name + ".ini")
{
    Argv = {program(), "--ready", Ready, "--stats", Stats};
    if (!Recorded.empty())
        Argv.insert(Argv.end(), {"--record", Recorded});
    Argv.insert(Argv.end(), arguments.begin(), arguments.end());
    Argv.push_back(transport == "tcp"    ? "127.0.0.1:0"
                   : transport == "tcp6" ? "[::1]:0"
                                         : dir + "/" + name + ".sock");
    start();
}

StandInProcess::~StandInProcess()
{
    stop();
}

std::string StandInProcess::program()
{
    return STANDIN_PROGRAM;
}

void StandInProcess::start()
{
    stop();
    // Files of an earlier run would announce the new one too early, or speak for it.
    ::unlink(Ready.c_str());
    ::unlink(Stats.c_str());
    Peak = Received = Faults = 0;
    // Built before the fork: the child of a threaded process must not allocate.
    std::vector<char*> argv;
    for (std::string& word : Argv)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    Pid = ::fork();
    if (Pid < 0)
        throw std::runtime_error("StandInProcess: cannot fork (" + std::to_string(errno) + ")");
    if (Pid == 0)
        execServer(argv, Cpu, parent);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::access(Ready.c_str(), F_OK) != 0)
    {
        int status = 0;
        if (::waitpid(Pid, &status, WNOHANG) == Pid)
        {
            Pid = -1;
            throw std::runtime_error("StandInProcess: the stand-in server ended at start, " +
                                     describeStatus(status));
        }
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill();
            throw std::runtime_error("StandInProcess: the stand-in server did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Address = firstLine(readFile(Ready));
    // A restart listens where the clients already point, on the port that 0 chose too.
    Argv.back() = Address;
    std::ofstream(Config) << "[common]\nSocket=" << Address << "\n";
}

void StandInProcess::kill()
{
    // Never kill(-1): that would reach every process of the user.
    if (Pid <= 0)
        return;
    ::kill(Pid, SIGKILL);
    reap(true);
}

void StandInProcess::stop()
{
    if (Pid <= 0)
        return;
    ::kill(Pid, SIGTERM);
    reap(false);
    std::ifstream stats(Stats);
    std::string label;
    for (std::size_t value = 0; stats >> label >> value;)
    {
        if (label == "peak-connections")
            Peak = value;
        else if (label == "requests")
            Received = value;
        else if (label == "faults")
            Faults = value;
    }
}

void StandInProcess::reap(bool killed)
{
    // A server that ignores SIGTERM is a fault of its own: it gets SIGKILL after a generous
    // wait, so that the test or benchmark goes on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (!killed && ::wait4(Pid, &status, WNOHANG, &Usage) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            ::kill(Pid, SIGKILL);
            killed = true;
        }
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (killed)
        ::wait4(Pid, &status, 0, &Usage);
    Pid = -1;
}

double StandInProcess::cpu() const
{
    return static_cast<double>(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
           static_cast<double>(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
}

std::vector<std::string> StandInProcess::requests() const
{
    std::vector<std::string> requests;
    const std::string record = Recorded.empty() ? "" : readFile(Recorded);
    // The server may be writing its next record meanwhile: only whole records count.
    std::size_t pos = 0;
    for (;;)
    {
        const std::size_t blank = record.find(' ', pos);
        if (blank == std::string::npos || blank == pos)
            break;
        const std::size_t length = std::stoul(record.substr(pos, blank - pos));
        if (record.size() < blank + 1 + length + 1)
            break;
        requests.push_back(record.substr(blank + 1, length));
        pos = blank + 1 + length + 1;
    }
    return requests;
}

} // namespace support
