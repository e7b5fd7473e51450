/*
 * Turns two signals into descriptor events handled on one thread. The constructor blocks them,
 * opens both descriptors and starts the watcher, which polls until a signal leads to end() or the
 * destructor writes to Wake. release() undoes the setup, both when it fails halfway and at
 * shutdown.
 */
#include "app/SignalWatch.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <system_error>
#include <unistd.h>

namespace
{

sigset_t watched()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

SignalWatch::SignalWatch(std::function<void(int)> cleanUp) : CleanUp(std::move(cleanUp))
{
    const sigset_t set = watched();
    // Blocking comes first because a signalfd receives only blocked signals and the watcher
    // inherits this mask.
    pthread_sigmask(SIG_BLOCK, &set, &Previous);
    Signals = ::signalfd(-1, &set, SFD_CLOEXEC);
    Wake = ::eventfd(0, EFD_CLOEXEC);
    if (Signals < 0 || Wake < 0)
    {
        release();
        return;
    }
    try
    {
        Watcher = std::thread([this] { watch(); });
    }
    catch (const std::system_error&)
    {
        release();
    }
}

SignalWatch::~SignalWatch()
{
    if (Watcher.joinable())
    {
        const std::uint64_t one = 1;
        // The write makes Wake readable and so ends the endless poll; joining without it could
        // wait for ever.
        if (::write(Wake, &one, sizeof one) == sizeof one)
            Watcher.join();
        else
            Watcher.detach();
    }
    release();
}

void SignalWatch::release()
{
    // Resetting to -1 lets the destructor call this again after a failed setup without closing
    // anything twice.
    for (int* fd : {&Signals, &Wake})
    {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    pthread_sigmask(SIG_SETMASK, &Previous, nullptr);
}

void SignalWatch::watch()
{
    pollfd fds[2] = {{Signals, POLLIN, 0}, {Wake, POLLIN, 0}};
    for (;;)
    {
        if (::poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        signalfd_siginfo info = {};
        if ((fds[0].revents & POLLIN) != 0 && ::read(Signals, &info, sizeof info) == sizeof info)
            end(static_cast<int>(info.ssi_signo));
        if (fds[1].revents != 0)
            return;
    }
}

void SignalWatch::end(int signal)
{
    // Unblocked here, a second signal ends the process at once, even while the clean-up
    // waits on a write that does not return (a stopped terminal).
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    // Left blocked, the raised signal would stay pending, and SIGINT would end in exit status 130
    // (128 + 2) instead of death by signal.
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    CleanUp(signal);
    ::raise(signal);
    // Only a disposition changed from the default would get here.
    ::_exit(128 + signal);
}
