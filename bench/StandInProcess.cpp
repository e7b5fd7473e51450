#include "StandInProcess.h"

#include "Harness.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bench
{

StandInProcess::StandInProcess(const std::string& dir, const std::string& name,
                               const std::string& transport,
                               const std::vector<std::string>& options, int cpu)
    : Config(dir + "/" + name + ".ini"), Stats(dir + "/" + name + ".stats")
{
    // A file left by an earlier run would end the wait at once and hand out an old address.
    const std::string ready = dir + "/" + name + ".ready";
    ::unlink(ready.c_str());
    ::unlink(Stats.c_str());
    std::vector<std::string> argv = {STANDIN_BIN, "--ready", ready, "--stats", Stats};
    argv.insert(argv.end(), options.begin(), options.end());
    // Port 0 lets the system choose a free port; the real one comes back through the ready file.
    argv.push_back(transport == "tcp" ? "127.0.0.1:0" : dir + "/" + name + ".sock");
    // Points into the strings of argv, which must stay unchanged until execv.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (std::string& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    Pid = ::fork();
    if (Pid == 0)
    {
        // A benchmark stopped by a signal must not leave its servers running.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Done in the child, so the benchmark keeps its own affinity; execv preserves it.
        pinTo(cpu);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // Waits 10 s at most, 2000 times 5 ms.
    for (int i = 0; i < 2000 && ::access(ready.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream(ready) >> Address;
    if (Address.empty())
    {
        // The destructor does not run when a constructor throws, so the child is ended here.
        stop();
        throw std::runtime_error("the stand-in server did not start");
    }
    std::ofstream(Config) << "[common]\nSocket=" << Address << "\n";
}

StandInProcess::~StandInProcess()
{
    stop();
}

void StandInProcess::stop()
{
    if (Pid < 0)
        return;
    ::kill(Pid, SIGTERM);
    int status = 0;
    ::wait4(Pid, &status, 0, &Usage);
    // Makes a second call harmless, such as the destructor's after an explicit stop.
    Pid = -1;
    std::ifstream stats(Stats);
    std::string name;
    // Each number follows a label, which is read and dropped; the order is fixed.
    stats >> name >> Peak >> name >> Requests;
}

double StandInProcess::cpu() const
{
    return static_cast<double>(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
           static_cast<double>(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
}

} // namespace bench
