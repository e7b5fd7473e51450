// SIGINT and SIGTERM in the middle of a scan: the terminal is left clean, standard output is
// flushed, nothing more is asked of the server, and the process ends by the signal.

#include "EndToEnd.h"

#include <algorithm>
#include <csignal>

using Signal = EndToEnd;
using Args = std::vector<std::string>;

TEST_F(Signal, AScanEndsByTheSignalWithTheTerminalCleanAndTheOutputFlushed)
{
    mkdir("tree");
    const std::string a = file("tree/a");
    const std::string b = file("tree/b");
    const std::string third = file("tree/c");
    const std::string CLEAR = "\r\x1b[K";
    ProcessOptions quietOnTerminal;
    quietOnTerminal.err = support::ChildProcess::Output::terminal();
    ProcessOptions bothOnTerminal = quietOnTerminal;
    bothOnTerminal.out = support::ChildProcess::Output::terminal();
    const struct
    {
        std::string name;
        int signal;
        Args args;
        ProcessOptions options;
        std::string out;
        std::string screen; // what the terminal shows at the end
        std::string jobs;
        Args requests; // all asked before the signal
    } cases[] = {
        {"the progress line", SIGINT, {"-q"}, quietOnTerminal, "", "", "1", {a, b}},
        {"the progress line, several jobs",
         SIGTERM,
         {"-q"},
         quietOnTerminal,
         "",
         "",
         "4",
         {a, b, third}},
        {"the echo to a pipe", SIGTERM, {}, {}, a + "\tOK\n" + b + "\t", "", "1", {a, b}},
        {"the echo on the terminal",
         SIGINT,
         {},
         bothOnTerminal,
         "",
         a + "\tOK\n" + b + "\t\n",
         "1",
         {a, b}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The second file is never answered: the client waits for it when the signal comes.
        support::StandInProcess& lumserver = server("scan:" + b + "\t0\tsilent");
        ProcessOptions options = c.options;
        options.timeout = std::chrono::seconds(30);
        options.signal = c.signal;
        // Where a progress line is kept, once it is drawn: with files in flight the first file
        // is reported only after its answer, which a slow build may not have heard yet.
        using To = support::ChildProcess::Output::To;
        const bool line = c.options.err.to == To::Terminal && c.options.out.to != To::Terminal;
        options.signalWhen = [&](const support::ChildProcess& sofar)
        {
            return lumserver.requests().size() == c.requests.size() &&
                   (!line || sofar.err().find(" files/s, ") != std::string::npos);
        };
        options.env["LUMCLIENT_JOBS"] = c.jobs;
        Args args = c.args;
        args.push_back("scan:" + Dir + "/tree/*");
        const ProcessResult result = lumclient(args, options);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(result.signal, c.signal);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(screen(result.err), c.screen);
        if (line)
        {
            ASSERT_GE(result.err.size(), CLEAR.size());
            EXPECT_EQ(result.err.substr(result.err.size() - CLEAR.size()), CLEAR);
            EXPECT_NE(result.err.find(" files/s, "), std::string::npos) << result.err;
        }
        // No retry of the file in hand, no further file.
        Args asked;
        for (const std::string& path : c.requests)
            asked.push_back("scan:" + path);
        Args requests = lumserver.requests();
        std::sort(requests.begin(), requests.end());
        EXPECT_EQ(requests, asked);
    }
}
