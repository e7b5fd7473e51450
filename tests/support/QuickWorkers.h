#ifndef SUPPORT_QUICKWORKERS_INCLUDED
#define SUPPORT_QUICKWORKERS_INCLUDED

#include "support/ConnectionGauge.h"
#include "support/Fd.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace support
{

/// Threads that serve requests answered at once, as fast as the kernel lets them: each waits on
/// an epoll set of its own for the shared listening socket (one thread woken a connection) and
/// for the connections it accepted, and serves each with one read, one write and a close, so
/// that many connections of one thread can be under way at once.
class QuickWorkers
{
public:
    /// What answers a request, whole as it came; called on any of the threads.
    using Answer = std::function<std::string(const std::string&)>;

    /// Serving listener (non-blocking) when it returns. Throws std::system_error when the
    /// system refuses an epoll set or a thread, with no thread left behind.
    QuickWorkers(int listener, std::size_t workers, ConnectionGauge& gauge, Answer answer);
    QuickWorkers(const QuickWorkers&) = delete;
    QuickWorkers& operator=(const QuickWorkers&) = delete;
    ~QuickWorkers();

    /// Ends every thread; connections under way are closed unanswered. Idempotent.
    void stop();

private:
    void serve(int epoll);
    /// Takes every pending connection; those whose request has not come yet go on epoll.
    void acceptAll(int epoll, std::unordered_set<int>& waiting);
    /// Reads the request, answers and closes; false, leaving it open, while nothing has come.
    bool answer(int connection);
    void close(int connection);

    const int Listener;
    ConnectionGauge& Gauge;
    const Answer Reply;
    Fd StopEvent;
    std::vector<std::unique_ptr<Fd>> Sets;
    std::vector<std::thread> Threads;
};

} // namespace support

#endif
