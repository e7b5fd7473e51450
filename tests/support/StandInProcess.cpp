#include "support/StandInProcess.h"

#include "support/FileText.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <unistd.h>

namespace support
{

namespace
{

std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

std::string describeEnd(const ChildProcess& child, int status)
{
    return child.endSignal() != 0 ? "signal " + std::to_string(child.endSignal())
                                  : "exit status " + std::to_string(status);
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
    ChildProcess::Options options;
    options.cpu = Cpu;
    // A test or benchmark ended by a signal must not leave its servers running.
    options.endWithParent = true;
    options.out = ChildProcess::Output::null();
    Server = std::make_unique<ChildProcess>(Argv, options);
    Running = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::access(Ready.c_str(), F_OK) != 0)
    {
        if (const std::optional<int> status = Server->wait(std::chrono::milliseconds(5)))
        {
            Running = false;
            throw std::runtime_error("StandInProcess: the stand-in server ended at start, " +
                                     describeEnd(*Server, *status));
        }
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill();
            throw std::runtime_error("StandInProcess: the stand-in server did not start");
        }
    }
    Address = firstLine(readFile(Ready));
    // A restart listens where the clients already point, on the port that 0 chose too.
    Argv.back() = Address;
    std::ofstream(Config) << "[common]\nSocket=" << Address << "\n";
}

void StandInProcess::kill()
{
    if (!Running)
        return;
    Server->kill();
    Running = false;
}

void StandInProcess::stop()
{
    if (!Running)
        return;
    // A server that ignores SIGTERM is a fault of its own: it gets SIGKILL after a generous
    // wait, so that the test or benchmark goes on.
    Server->signal(SIGTERM);
    if (!Server->wait(std::chrono::seconds(10)))
        Server->kill();
    Running = false;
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

double StandInProcess::cpu() const
{
    return Server ? Server->cpuSeconds() : 0;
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
