#include "support/ChildProcess.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace support
{

namespace
{

// RAII for the spawn file actions.
struct SpawnActions
{
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t actions;
};

int decodeStatus(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& outputFile)
{
    if (argv.empty())
        throw std::runtime_error("ChildProcess: no program given");
    SpawnActions spawn;
    if (!outputFile.empty())
    {
        posix_spawn_file_actions_addopen(&spawn.actions, STDOUT_FILENO, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&spawn.actions, STDOUT_FILENO, STDERR_FILENO);
    }
    std::vector<char*> pointers;
    for (const std::string& word : argv)
        pointers.push_back(const_cast<char*>(word.c_str()));
    pointers.push_back(nullptr);
    const int error =
        posix_spawn(&Pid, pointers.front(), &spawn.actions, nullptr, pointers.data(), environ);
    if (error != 0)
        throw std::runtime_error("ChildProcess: cannot start " + argv.front() + " (" +
                                 std::to_string(error) + ")");
}

ChildProcess::~ChildProcess()
{
    if (Status)
        return;
    ::kill(Pid, SIGKILL);
    int status = 0;
    ::waitpid(Pid, &status, 0);
}

void ChildProcess::signal(int number) const
{
    if (!Status)
        ::kill(Pid, number);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!Status)
    {
        int status = 0;
        const pid_t done = ::waitpid(Pid, &status, WNOHANG);
        if (done == Pid)
            Status = decodeStatus(status);
        else if (std::chrono::steady_clock::now() >= deadline)
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Status;
}

} // namespace support
