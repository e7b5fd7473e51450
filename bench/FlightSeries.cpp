#include "FlightSeries.h"

#include "ServerModes.h"

#include "support/FileText.h"
#include "support/Localhost.h"
#include "support/StandInProcess.h"
#include "support/SummaryText.h"

#include <fstream>
#include <iostream>
#include <regex>

namespace bench
{

namespace
{

// 20 * 1048576 = 20971520 bytes, above the 16 MiB reply bound, so every reply reaches the cut.
constexpr std::size_t REPLY = std::size_t{20} << 20;
/// What the client may hold of replies in flight, and what one read may take past it.
constexpr double HELD_BOUND = 64.0 * 1024 * 1024;
// Counted once for each job: 64 jobs add 16 MiB to the limit, 256 jobs add 64 MiB.
constexpr double READ_PAST = 256.0 * 1024;
/// The rest of the client (libraries, the oldest file's reply as it is heard), in MB.
constexpr double REST_MB = 64;
// Highest accepted wall time by name over wall time by number: 1.000 s by number allows 1.030 s by
// name.
constexpr double NAME_TARGET = 1.03;

} // namespace

FlightSeries::FlightSeries(const Settings& settings, const std::string& work, Verdicts& verdicts)
    : Options(settings), Work(work), Judge(verdicts)
{
}

void FlightSeries::run()
{
    longReplies();
    byName();
}

void FlightSeries::longReplies()
{
    const std::string tree = Work + "/flight" + std::to_string(Options.flightSize);
    const std::string script = Work + "/flight.script";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before a server reads it.
    std::ofstream(script) << "*\t0\tbig\t" << REPLY << "\n";
    std::cout << "\nLong replies: lumclient -q -s over " << Options.flightSize
              << " files, every one answered with " << (REPLY >> 20)
              << " MiB (cut at the reply bound of 16 MiB), a fresh server every run, over a "
                 "Unix socket\n";
    makeTree(tree, Options.flightSize);
    const std::vector<std::string> server = {"--script", script, "--workers", "64"};
    std::string oneAtATime;
    // 1 has to come first: its first round supplies the report that all later runs are compared
    // with.
    for (const std::size_t jobs : {std::size_t{1}, std::size_t{64}, std::size_t{256}})
    {
        std::vector<Sample> samples;
        bool same = true;
        for (int round = 0; round < Options.runs; ++round)
        {
            const std::string out = Work + "/flight.out";
            samples.push_back(runOnce(tree, server, "unix", jobs, false, {"-q", "-s"}, out));
            const std::string report = support::withoutTime(support::readFile(out));
            if (jobs == 1 && round == 0)
                oneAtATime = report;
            // One differing run keeps this false for the remaining rounds. The later rounds of n=1
            // are compared too, so a report that varies at one job also fails.
            same = same && report == oneAtATime;
        }
        const Sample middle = median(samples);
        // peakKB counts units of 1024 bytes while the limit is in decimal MB: 100000 KB become
        // 102.4 MB.
        const double peakMB = static_cast<double>(middle.peakKB) * 1024 / 1e6;
        std::cout << "  n=" << jobs << ": " << fixed(middle.wall, 2) << " s, peak "
                  << fixed(peakMB, 1) << " MB\n";
        const std::string where = "unix " + std::to_string(Options.flightSize) +
                                  " files of 20 MiB replies, n=" + std::to_string(jobs);
        if (!same)
        {
            Judge.failed(where, "the report differs from n=1's");
            // With a wrong report the memory figure is printed but not judged.
            continue;
        }
        if (jobs == 1)
            continue;
        // For n=64: (67108864 + 64 * 262144) / 1e6 + 64 = about 147.9 MB; for n=256 about 198.2
        // MB.
        const double limitMB = (HELD_BOUND + static_cast<double>(jobs) * READ_PAST) / 1e6 + REST_MB;
        Judge.atMost(where + ": peak memory MB", peakMB, limitMB,
                     "; 64 MiB + n x 256 KiB + 64 MB; report as n=1's");
    }
    removeTree(tree);
}

void FlightSeries::byName()
{
    if (!support::haveLocalhost())
    {
        Judge.failed("tcp n=1 by name", "the name localhost does not resolve to 127.0.0.1 here");
        return;
    }
    const std::string tree = Work + "/name" + std::to_string(Options.nameSize);
    std::cout << "\nA server named by its host: lumclient -q n=1 over " << Options.nameSize
              << " files against the fast stand-in on one worker, at localhost:PORT and at "
                 "127.0.0.1:PORT, side by side, a fresh server every run\n";
    makeTree(tree, Options.nameSize);
    const std::vector<std::string> server = fastServer(1);
    std::vector<Sample> named;
    std::vector<Sample> numbered;
    const int rounds = 3 * Options.runs;
    for (int round = 0; round < rounds; ++round)
    {
        // Rotating order: neither case always follows the other.
        for (int i = 0; i < 2; ++i)
        {
            // Round 0 runs by name first, round 1 by number first. Each round adds one sample to
            // both vectors, so equal indexes belong to the same round, as pairedRatio needs.
            const bool name = (round + i) % 2 == 0;
            const Sample sample = runOnce(tree, server, "tcp", 1, name, {"-q"}, Work + "/name.out");
            (name ? named : numbered).push_back(sample);
        }
    }
    std::cout << "  by name " << fixed(median(named).wall, 3) << " s, by number "
              << fixed(median(numbered).wall, 3) << " s\n";
    Judge.ratioAtMost("tcp " + std::to_string(Options.nameSize) +
                          " files, n=1: wall by name / by number",
                      pairedRatio(named, numbered, &Sample::wall), NAME_TARGET);
    removeTree(tree);
}

Sample FlightSeries::runOnce(const std::string& tree, const std::vector<std::string>& server,
                             const std::string& transport, std::size_t jobs, bool byName,
                             const std::vector<std::string>& args, const std::string& out) const
{
    // Has to stay alive until measure returns, since the client talks to it; being local, it gives
    // each call its own server.
    const support::StandInProcess standIn(Work, "flight", transport, server, serverCpu());
    std::string config = standIn.config();
    if (byName)
    {
        config = Work + "/named.conf";
        // Only the host changes, in a copy of the configuration; the colon in the pattern ties the
        // match to an address with a port, and the port is kept.
        support::writeFile(config,
                           std::regex_replace(support::readFile(standIn.config()),
                                              std::regex("127\\.0\\.0\\.1:"), "localhost:"));
    }
    std::vector<std::string> argv{LUMCLIENT_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("scan:" + tree + "/*");
    return measure(argv, out,
                   {"LUMCLIENT_CONFIG=" + config, "LUMCLIENT_JOBS=" + std::to_string(jobs)});
}

} // namespace bench
