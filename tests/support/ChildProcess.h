#ifndef SUPPORT_CHILDPROCESS_INCLUDED
#define SUPPORT_CHILDPROCESS_INCLUDED

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace support
{

/// A program started for a test; killed and reaped on destruction if still running.
class ChildProcess
{
public:
    /// Starts argv[0] (a path) with argv; stdout and stderr go to outputFile when given.
    /// Throws std::runtime_error when it cannot be started.
    explicit ChildProcess(const std::vector<std::string>& argv, const std::string& outputFile = "");
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return Pid; }
    void signal(int number) const;
    /// The exit status (128 + signal number when killed), or nullopt if still running at the
    /// deadline.
    std::optional<int> wait(std::chrono::milliseconds timeout);

private:
    pid_t Pid = -1;
    std::optional<int> Status;
};

} // namespace support

#endif
