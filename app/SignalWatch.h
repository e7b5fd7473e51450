#ifndef APP_SIGNALWATCH_INCLUDED
#define APP_SIGNALWATCH_INCLUDED

#include <csignal>
#include <functional>
#include <thread>

/// Ends the process on SIGINT or SIGTERM by that signal, as its default action would, after a
/// clean-up, which is told the signal. The signals are blocked in every thread and read from a
/// signalfd on a thread of the watch's own, so the clean-up is ordinary code, not a signal handler,
/// and no system call of another thread is interrupted by them.
class SignalWatch
{
public:
    /// Blocks the signals in the calling thread and every thread it starts from now on, so it
    /// is made before any other thread. cleanUp runs on the watching thread, once. Without a
    /// descriptor or a thread to spare the signals keep their default action.
    explicit SignalWatch(std::function<void(int)> cleanUp);
    /// Stops watching; a signal that came meanwhile then takes its default action.
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

private:
    void watch();
    [[noreturn]] void end(int signal);
    void release();

    std::function<void(int)> CleanUp;
    sigset_t Previous;
    int Signals = -1;
    int Wake = -1;
    std::thread Watcher;
};

#endif
