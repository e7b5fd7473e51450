#include "Process.h"

#include <algorithm>
#include <csignal>

ProcessOptions::ProcessOptions()
{
    out = err = support::ChildProcess::Output::pipe();
}

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options)
{
    support::ChildProcess child(argv, options);
    bool signalled = false;
    auto onTheWay = [&]
    {
        if (options.watch)
            options.watch(child);
        if (options.signal != 0 && !signalled && options.signalWhen(child))
        {
            child.signal(options.signal);
            signalled = true;
        }
    };
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    ProcessResult result;
    const bool read = options.signal != 0 || options.watch ? child.readOutput(deadline, onTheWay)
                                                           : child.readOutput(deadline);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A child that closed its output may still hang on.
    result.timedOut = !read || !child.wait(std::max(left, std::chrono::milliseconds(0)));
    child.kill();
    result.out = child.out();
    result.err = child.err();
    result.signal = child.endSignal();
    result.status = result.signal != 0 ? -1 : *child.wait(std::chrono::milliseconds(0));
    return result;
}
