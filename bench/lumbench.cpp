// Times lumclient against the minimal loop and the design floor over generated trees, with the
// stand-in server in its fast mode, and checks the performance targets. Usage: see usage() below.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sched.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

struct Settings
{
    std::vector<std::size_t> sizes{2000, 20000, 200000};
    std::vector<std::string> transports{"unix", "tcp"};
    int runs = 5;
    std::string svg = "bench-files-per-second.svg";
    bool check = false;
    bool pin = true;
};

struct Sample
{
    double wall = 0; // seconds
    double cpu = 0;  // user + system seconds
    long peakKB = 0; // maximum resident set
};

struct Row
{
    std::size_t files = 0;
    std::string transport;
    std::string program;
    Sample median;
};

[[noreturn]] void usage()
{
    std::cerr << "usage: lumbench [--sizes N,N,...] [--runs N] [--transports unix,tcp] "
                 "[--svg FILE] [--check] [--no-pin]\n";
    std::exit(2);
}

std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        parts.push_back(part);
    return parts;
}

Settings parse(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--check")
            settings.check = true;
        else if (arg == "--no-pin")
            settings.pin = false;
        else if (arg == "--sizes" && hasValue)
        {
            settings.sizes.clear();
            for (const std::string& n : split(argv[++i]))
                settings.sizes.push_back(std::stoul(n));
        }
        else if (arg == "--runs" && hasValue)
            settings.runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--transports" && hasValue)
            settings.transports = split(argv[++i]);
        else if (arg == "--svg" && hasValue)
            settings.svg = argv[++i];
        else
            usage();
    }
    return settings;
}

std::string eicar()
{
    return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!" +
           "$H+H*";
}

void makeDirs(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0755);
    ::mkdir(path.c_str(), 0755);
}

/// A deterministic tree: groups of 50 files at depths 1 to 4, one file in 1000 infected.
void makeTree(const std::string& root, std::size_t files)
{
    for (std::size_t i = 0; i < files; ++i)
    {
        const std::size_t group = i / 50;
        std::string dir = root;
        for (std::size_t level = 0; level <= group % 4; ++level)
            dir += "/d" + std::to_string((group / (level + 1)) % 10);
        dir += "/g" + std::to_string(group);
        if (i % 50 == 0)
            makeDirs(dir);
        std::ofstream(dir + "/f" + std::to_string(i) + ".txt")
            << (i % 1000 == 999 ? eicar() : "file " + std::to_string(i) + "\n");
    }
}

/// The server and the client each get a CPU of their own, so the scheduler's moves do not
/// blur the comparison: the last two CPUs this process may use.
int serverCpu = -1;
int clientCpu = -1;

void choosePinning(bool pin)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (!pin || ::sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
        return;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && (serverCpu < 0 || clientCpu < 0); --cpu)
    {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        (clientCpu < 0 ? clientCpu : serverCpu) = cpu;
    }
}

void pinTo(int cpu)
{
    if (cpu < 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ::sched_setaffinity(0, sizeof one, &one);
}

/// Runs argv with stdout to outFile, returns its wall time, CPU and peak memory.
Sample measure(const std::vector<std::string>& argv, const std::string& outFile)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        pinTo(clientCpu);
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(out, 1);
        ::dup2(null, 2);
        ::dup2(null, 0);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed");
    Sample sample;
    sample.wall = std::chrono::duration<double>(end - start).count();
    sample.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    sample.peakKB = usage.ru_maxrss;
    return sample;
}

Sample median(std::vector<Sample> samples)
{
    auto middle = [&](auto field)
    {
        std::vector<double> values;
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

/// A ratio of two programs taken run by run: each run of one is set against the run of the
/// other in the same round, so a slow spell of the machine weighs on both alike.
struct Ratio
{
    double median = 0;
    double low = 0;  // first quartile
    double high = 0; // third quartile
};

Ratio pairedRatio(const std::vector<Sample>& over, const std::vector<Sample>& under,
                  double Sample::*field)
{
    std::vector<double> values;
    for (std::size_t i = 0; i < over.size() && i < under.size(); ++i)
        values.push_back(over[i].*field / under[i].*field);
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return {values[n / 2], values[n / 4], values[n - 1 - n / 4]};
}

/// The stand-in server in its fast mode, as a process of its own.
class Server
{
public:
    Server(const std::string& dir, const std::string& transport)
    {
        const std::string ready = dir + "/ready-" + transport;
        ::unlink(ready.c_str());
        const std::string listen = transport == "tcp" ? "127.0.0.1:0" : dir + "/lum.sock";
        Pid = ::fork();
        if (Pid == 0)
        {
            pinTo(serverCpu);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            // One accepting thread: with several, every connection would wake them all on
            // the server's one CPU, and the losers' turns would delay the answer.
            ::execl(STANDIN_BIN, STANDIN_BIN, "--fast", "--workers", "1", "--ready", ready.c_str(),
                    listen.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 2000 && ::access(ready.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ifstream(ready) >> Address;
        if (Address.empty())
            throw std::runtime_error("the stand-in server did not start");
    }
    ~Server()
    {
        ::kill(Pid, SIGTERM);
        int status = 0;
        ::wait4(Pid, &status, 0, &Usage);
    }
    /// CPU seconds the server used, known once it has stopped.
    double cpu() const
    {
        return static_cast<double>(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
               static_cast<double>(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
    }
    const std::string& address() const { return Address; }

    rusage Usage{};

private:
    pid_t Pid = -1;
    std::string Address;
};

std::string fixed(double value, int digits)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

void writeSvg(const std::string& path, const std::vector<Row>& rows,
              const std::vector<std::size_t>& sizes)
{
    std::map<std::string, std::vector<std::pair<double, double>>> lines;
    double top = 0;
    for (const Row& row : rows)
    {
        const double rate = static_cast<double>(row.files) / row.median.wall;
        lines[row.program + " (" + row.transport + ")"].push_back(
            {std::log10(static_cast<double>(row.files)), rate});
        top = std::max(top, rate);
    }
    const double left = 80, width = 560, height = 320, base = 360;
    const double lo = std::log10(static_cast<double>(sizes.front()));
    const double hi = std::max(lo + 1, std::log10(static_cast<double>(sizes.back())));
    auto x = [&](double v) { return left + (v - lo) / (hi - lo) * width; };
    auto y = [&](double v) { return base - v / (top * 1.1) * height; };
    const char* colours[] = {"#1b6ca8", "#d1495b", "#66a182", "#edae49",
                             "#7b5ea7", "#2e4057", "#8d96a3", "#00798c"};
    std::ofstream svg(path);
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"960\" height=\"420\" "
           "font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<rect width=\"960\" height=\"420\" fill=\"white\"/>\n"
        << "<text x=\"" << left << "\" y=\"24\" font-size=\"15\">Files per second against tree "
        << "size (stand-in server, fast mode)</text>\n"
        << "<line x1=\"" << left << "\" y1=\"" << base << "\" x2=\"" << left + width << "\" y2=\""
        << base << "\" stroke=\"black\"/>\n"
        << "<line x1=\"" << left << "\" y1=\"" << base << "\" x2=\"" << left << "\" y2=\""
        << base - height << "\" stroke=\"black\"/>\n";
    for (std::size_t size : sizes)
        svg << "<text x=\"" << x(std::log10(static_cast<double>(size))) << "\" y=\"" << base + 18
            << "\" text-anchor=\"middle\">" << size << "</text>\n";
    for (int i = 0; i <= 4; ++i)
    {
        const double v = top * 1.1 * i / 4;
        svg << "<text x=\"" << left - 6 << "\" y=\"" << y(v) + 4 << "\" text-anchor=\"end\">"
            << static_cast<long>(v) << "</text>\n";
    }
    svg << "<text x=\"" << left + width / 2 << "\" y=\"" << base + 40
        << "\" text-anchor=\"middle\">files in the tree</text>\n";
    // One colour a program, a dashed line for TCP.
    std::map<std::string, const char*> colourOf;
    int index = 0;
    for (const auto& [name, points] : lines)
    {
        const std::string program = name.substr(0, name.find(" ("));
        if (colourOf.count(program) == 0)
            colourOf[program] = colours[colourOf.size() % 8];
        const char* colour = colourOf[program];
        const bool tcp = name.find("(tcp)") != std::string::npos;
        svg << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"2\""
            << (tcp ? " stroke-dasharray=\"6 4\"" : "") << " points=\"";
        for (const auto& [px, py] : points)
            svg << x(px) << "," << y(py) << " ";
        const double legend = 60 + index * 18;
        svg << "\"/>\n<line x1=\"" << left + width + 12 << "\" y1=\"" << legend - 4 << "\" x2=\""
            << left + width + 36 << "\" y2=\"" << legend - 4 << "\" stroke=\"" << colour
            << "\" stroke-width=\"2\"" << (tcp ? " stroke-dasharray=\"6 4\"" : "")
            << "/>\n<text x=\"" << left + width + 42 << "\" y=\"" << legend << "\" fill=\""
            << colour << "\">" << name << "</text>\n";
        ++index;
    }
    svg << "</svg>\n";
}

} // namespace

int main(int argc, char** argv)
{
    const Settings settings = parse(argc, argv);
    // Line by line, so that a run of half an hour shows its progress in a log file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    char pattern[] = "/tmp/lumbench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    const std::string work = pattern;
    const std::string echo = work + "/echo.out";
    std::vector<Row> rows;
    bool met = true;
    auto check = [&](const std::string& what, double value, double limit,
                     const std::string& spread = std::string())
    {
        const bool ok = value <= limit;
        met = met && ok;
        std::cout << (ok ? "  met    " : "  MISSED ") << what << ": " << fixed(value, 3)
                  << " (limit " << fixed(limit, 2) << spread << ")\n";
    };
    auto quartiles = [](const Ratio& ratio)
    { return "; quartiles " + fixed(ratio.low, 3) + " to " + fixed(ratio.high, 3); };
    auto verdict = [&](const std::string& what, const Ratio& ratio, double limit)
    { check(what, ratio.median, limit, quartiles(ratio)); };
    auto floorNote = [&](const std::string& what, const Ratio& ratio, double limit)
    {
        std::cout << "  floor  " << what << ": " << fixed(ratio.median, 3) << " ("
                  << (ratio.median <= limit ? "within" : "beyond") << " the client's limit "
                  << fixed(limit, 2) << quartiles(ratio) << ")\n";
    };

    std::cout << "lumbench: " << settings.runs << " runs each (three times as many below 100 000 "
              << "files), medians; files/s, CPU "
              << "(user+system) per file, peak resident memory\n\n";
    choosePinning(settings.pin);
    if (clientCpu >= 0)
        std::cout << "client on CPU " << clientCpu << ", server on CPU " << serverCpu << "\n";
    std::cout << "ratios: medians of run-by-run ratios (each run against the reference's run of "
                 "the same round), against the minimal loop; then wall against the minimal loop "
                 "that also makes the design's calls, and against the floor (those calls, the "
                 "client's libraries, Poco's glob and directory iterator)\n\n";
    std::cout << "files    transport program              files/s  cpu us/file  peak KB  "
                 "wall ratio  cpu ratio  wall / design  wall / floor\n";
    for (std::size_t files : settings.sizes)
    {
        const std::string tree = work + "/tree" + std::to_string(files);
        makeTree(tree, files);
        for (const std::string& transport : settings.transports)
        {
            Server server(work, transport);
            const std::vector<std::pair<std::string, std::vector<std::string>>> programs = {
                {"minimal -q", {MINIMAL_BIN, "-q", server.address(), tree}},
                {"minimal+design -q", {MINIMAL_BIN, "-q", "-d", server.address(), tree}},
                {"lumclient -q", {LUMCLIENT_BIN, "-q", "scan:" + tree + "/*"}},
                {"minimal echo", {MINIMAL_BIN, server.address(), tree}},
                {"minimal+design echo", {MINIMAL_BIN, "-d", server.address(), tree}},
                {"lumclient echo", {LUMCLIENT_BIN, "scan:" + tree + "/*"}},
                {"floor -q", {FLOOR_BIN, "-q", server.address(), tree + "/*"}},
                {"floor echo", {FLOOR_BIN, server.address(), tree + "/*"}},
            };
            std::ofstream(work + "/qzav.ini") << "[common]\nSocket=" << server.address() << "\n";
            ::setenv("LUMCLIENT_CONFIG", (work + "/qzav.ini").c_str(), 1);
            // Interleave the programs run by run, so a passing disturbance hits them alike,
            // and rotate their order: over TCP every run leaves its connections in TIME_WAIT,
            // which slows whoever comes next.
            std::map<std::string, std::vector<Sample>> samples;
            // Small trees take a fraction of a second: more runs steady their medians.
            const int runs = files < 100000 ? 3 * settings.runs : settings.runs;
            for (int run = 0; run < runs; ++run)
                for (std::size_t i = 0; i < programs.size(); ++i)
                {
                    const auto& [name, command] = programs[(i + run) % programs.size()];
                    samples[name].push_back(measure(command, echo));
                }
            for (const auto& [name, command] : programs)
            {
                const Sample m = median(samples[name]);
                rows.push_back({files, transport, name, m});
                const std::string mode = name.substr(name.rfind(' '));
                const auto& floor = samples["minimal" + mode];
                const auto& design = samples["minimal+design" + mode];
                const auto& designFloor = samples["floor" + mode];
                const bool isClient = name.rfind("lumclient", 0) == 0;
                const bool isMeasured = isClient || name.rfind("floor", 0) == 0;
                auto ratio = [&](bool shown, const std::vector<Sample>& under,
                                 double Sample::*field) {
                    return shown ? fixed(pairedRatio(samples[name], under, field).median, 3)
                                 : std::string();
                };
                std::printf("%-8zu %-9s %-19s %9.0f  %11.2f  %7ld  %10s  %9s  %13s  %12s\n", files,
                            transport.c_str(), name.c_str(), static_cast<double>(files) / m.wall,
                            m.cpu / static_cast<double>(files) * 1e6, m.peakKB,
                            ratio(isMeasured, floor, &Sample::wall).c_str(),
                            ratio(isMeasured, floor, &Sample::cpu).c_str(),
                            ratio(isMeasured, design, &Sample::wall).c_str(),
                            ratio(isClient, designFloor, &Sample::wall).c_str());
            }
            verdict("lumclient -q wall / minimal -q",
                    pairedRatio(samples["lumclient -q"], samples["minimal -q"], &Sample::wall),
                    1.10);
            verdict("lumclient -q cpu / minimal -q",
                    pairedRatio(samples["lumclient -q"], samples["minimal -q"], &Sample::cpu),
                    1.25);
            verdict("lumclient echo wall / minimal echo",
                    pairedRatio(samples["lumclient echo"], samples["minimal echo"], &Sample::wall),
                    1.20);
            // What the design itself costs: the floor against the same limits, for reference.
            floorNote("floor -q wall / minimal -q",
                      pairedRatio(samples["floor -q"], samples["minimal -q"], &Sample::wall), 1.10);
            floorNote("floor echo wall / minimal echo",
                      pairedRatio(samples["floor echo"], samples["minimal echo"], &Sample::wall),
                      1.20);
        }
        std::string removal = "rm -rf '" + tree + "'";
        if (std::system(removal.c_str()) != 0)
            std::cerr << "could not remove " << tree << "\n";
    }

    std::cout << "\nScaling (lumclient -q):\n";
    for (const std::string& transport : settings.transports)
    {
        std::vector<const Row*> client;
        for (const Row& row : rows)
            if (row.program == "lumclient -q" && row.transport == transport)
                client.push_back(&row);
        if (client.size() < 2)
            continue;
        const Row& mid = *client[client.size() - 2];
        const Row& last = *client.back();
        check(transport + ": peak memory " + std::to_string(last.files) + " / " +
                  std::to_string(mid.files) + " files",
              static_cast<double>(last.median.peakKB) / static_cast<double>(mid.median.peakKB),
              1.10);
        check(transport + ": wall per file " + std::to_string(last.files) + " / " +
                  std::to_string(mid.files) + " files",
              (last.median.wall / static_cast<double>(last.files)) /
                  (mid.median.wall / static_cast<double>(mid.files)),
              1.25);
    }

    // The server must not be the bottleneck: four minimal loops at once against one server.
    {
        const std::size_t files = 20000;
        const std::string tree = work + "/capacity";
        makeTree(tree, files);
        Server server(work, "unix");
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> loops;
        for (int i = 0; i < 4; ++i)
            loops.emplace_back(
                [&, i]
                {
                    measure({MINIMAL_BIN, "-q", server.address(), tree},
                            work + "/capacity" + std::to_string(i) + ".out");
                });
        for (std::thread& loop : loops)
            loop.join();
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::cout << "\nServer capacity: 4 clients at once answered " << std::fixed
                  << std::setprecision(0) << 4 * static_cast<double>(files) / wall
                  << " requests/s in all\n";
    }

    writeSvg(settings.svg, rows, settings.sizes);
    std::cout << "\nPlot: " << settings.svg << "\n"
              << (met ? "All targets met.\n" : "Some targets missed.\n");
    const std::string removal = "rm -rf '" + work + "'";
    if (std::system(removal.c_str()) != 0)
        std::cerr << "could not remove " << work << "\n";
    return settings.check && !met ? 1 : 0;
}
