/*
 * Builds the file trees that benchmarks scan, picks CPUs, times child processes and reduces the
 * timings to medians and quartiles. choosePinning stores its choice in two file-level variables
 * that measure reads, so it must run before a pinned measurement for pinning to take effect.
 * loopsAtOnce calls measure from several threads and times the whole batch itself. The statistics
 * at the end need at least one value.
 */
#include "Harness.h"

#include "support/ChildProcess.h"
#include "support/TestContent.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <sched.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

namespace bench
{

namespace
{

// -1 means no CPU chosen; choosePinning sets both or neither.
int serverCpuChosen = -1;
int clientCpuChosen = -1;

void makeDirs(const std::string& path)
{
    // The search starts at 1 to skip a leading slash: "/a/b/c" makes "/a", "/a/b" and then the
    // full path. A prefix that already exists makes mkdir fail, which is passed over.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0755);
    ::mkdir(path.c_str(), 0755);
}

std::string treeDir(const std::string& root, std::size_t group)
{
    // Depth is group % 4 + 1, and each level's digit comes from dividing by the level's number.
    // Group 6 gives d6/d3/d2/g6. The unique last part keeps two groups from sharing a directory.
    std::string dir = root;
    for (std::size_t level = 0; level <= group % 4; ++level)
        dir += "/d" + std::to_string((group / (level + 1)) % 10);
    return dir + "/g" + std::to_string(group);
}

} // namespace

std::string treeFile(const std::string& root, std::size_t index)
{
    return treeDir(root, index / 50) + "/f" + std::to_string(index) + ".txt";
}

void makeTree(const std::string& root, std::size_t files)
{
    for (std::size_t i = 0; i < files; ++i)
    {
        // The first file of a group creates its directory, since ofstream does not make one.
        if (i % 50 == 0)
            makeDirs(treeDir(root, i / 50));
        // Files 999, 1999 and so on carry the signature, so a tree of fewer than 1000 files has
        // none.
        std::ofstream(treeFile(root, i))
            << (i % 1000 == 999 ? support::testSignature() : "file " + std::to_string(i) + "\n");
    }
}

void removeTree(const std::string& root)
{
    const std::string removal = "rm -rf '" + root + "'";
    // A failed removal is only reported, so results already measured are kept.
    if (std::system(removal.c_str()) != 0)
        std::cerr << "could not remove " << root << "\n";
}

void overTrees(const std::string& prefix, const std::vector<std::size_t>& sizes,
               const std::vector<std::string>& transports,
               const std::function<void(std::size_t files, const std::string& tree,
                                        const std::string& transport)>& group)
{
    for (std::size_t files : sizes)
    {
        const std::string tree = prefix + std::to_string(files);
        makeTree(tree, files);
        for (const std::string& transport : transports)
            group(files, tree, transport);
        removeTree(tree);
    }
}

void choosePinning(bool pin)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (!pin || ::sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
        return;
    // Counting down gives the client the highest allowed CPU and the server the next: with CPUs 0
    // to 3, client 3 and server 2.
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && (serverCpuChosen < 0 || clientCpuChosen < 0); --cpu)
    {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        (clientCpuChosen < 0 ? clientCpuChosen : serverCpuChosen) = cpu;
    }
}

int clientCpu()
{
    return clientCpuChosen;
}

int serverCpu()
{
    return serverCpuChosen;
}

std::vector<int> allowedCpus()
{
    std::vector<int> cpus;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return cpus;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
        if (CPU_ISSET(cpu, &allowed))
            cpus.push_back(cpu);
    return cpus;
}

std::string cpuList(const std::vector<int>& cpus)
{
    std::string list;
    for (int cpu : cpus)
        list += (list.empty() ? "" : ",") + std::to_string(cpu);
    return list;
}

Sample measure(const std::vector<std::string>& argv, const std::string& outFile,
               const std::vector<std::string>& env, bool pinned, const std::string& errFile)
{
    using Output = support::ChildProcess::Output;
    support::ChildProcess::Options options;
    // Splitting at the first '=' lets a value contain more of them: "A=b=c" sets A to "b=c".
    for (const std::string& entry : env)
        options.env[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    options.cpu = pinned ? clientCpuChosen : -1;
    options.out = Output::file(outFile);
    options.err = errFile.empty() ? Output::null() : Output::file(errFile);
    // The clock starts before the child is constructed, so wall time includes starting the
    // process.
    const auto start = std::chrono::steady_clock::now();
    support::ChildProcess child(argv, options);
    // Far beyond the longest run of any series: only a run that hangs meets it.
    const std::optional<int> status = child.wait(std::chrono::minutes(30));
    const auto end = std::chrono::steady_clock::now();
    if (!status)
        throw std::runtime_error(argv[0] + " still ran after 30 minutes");
    if (child.endSignal() != 0)
        throw std::runtime_error(argv[0] + " ended by signal " + std::to_string(child.endSignal()));
    if (*status != 0)
        throw std::runtime_error(argv[0] + " exited with status " + std::to_string(*status));
    Sample sample;
    sample.wall = std::chrono::duration<double>(end - start).count();
    sample.cpu = child.cpuSeconds();
    // Linux gives ru_maxrss in kilobytes, so no conversion is needed.
    sample.peakKB = child.usage().ru_maxrss;
    return sample;
}

double loopsAtOnce(int count, const std::string& address, const std::string& tree,
                   const std::string& outPrefix, bool pinned)
{
    // A loop that fails must fail the caller, not end the process from its thread.
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(count));
    auto loop = [&](std::size_t i)
    {
        try
        {
            measure({MINIMAL_BIN, "-q", address, tree}, outPrefix + std::to_string(i), {}, pinned);
        }
        catch (...)
        {
            failures[i] = std::current_exception();
        }
    };
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> loops;
    // Each thread writes only its own slot of failures, so no lock is needed. Reserving here keeps
    // emplace_back from reallocating while threads run.
    loops.reserve(failures.size());
    try
    {
        for (std::size_t i = 0; i < failures.size(); ++i)
            loops.emplace_back(loop, i);
    }
    catch (...)
    {
        // Destroying a joinable std::thread ends the process, so the threads already started are
        // joined before the exception goes on.
        for (std::thread& started : loops)
            started.join();
        throw;
    }
    for (std::thread& started : loops)
        started.join();
    // Failures surface only after the joins; with several, the lowest index wins, not the earliest
    // in time.
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Sample median(const std::vector<Sample>& samples)
{
    // Each field is sorted on its own, so the result may mix values from different runs. An even
    // count takes the upper middle: index 2 of 4.
    auto middle = [&](auto field)
    {
        std::vector<double> values;
        values.reserve(samples.size());
        for (const Sample& s : samples)
            values.push_back(static_cast<double>(s.*field));
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    Sample m;
    m.wall = middle(&Sample::wall);
    m.cpu = middle(&Sample::cpu);
    m.peakKB = static_cast<long>(middle(&Sample::peakKB));
    return m;
}

Ratio spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // The quartiles sit equally far from both ends: 8 sorted values give indexes 4, 2 and 5. Below
    // 4 values they are the minimum and maximum.
    return {values[n / 2], values[n / 4], values[n - 1 - n / 4]};
}

Ratio pairedRatio(const std::vector<Sample>& over, const std::vector<Sample>& under,
                  double Sample::*field)
{
    std::vector<double> values;
    // Runs are paired by index; those beyond the shorter list are left out.
    for (std::size_t i = 0; i < over.size() && i < under.size(); ++i)
        values.push_back(over[i].*field / under[i].*field);
    return spread(values);
}

std::string fixed(double value, int digits)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

std::string quartiles(const Ratio& ratio)
{
    return "; quartiles " + fixed(ratio.low, 3) + " to " + fixed(ratio.high, 3);
}

} // namespace bench
