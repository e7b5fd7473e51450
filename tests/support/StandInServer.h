#ifndef SUPPORT_STANDINSERVER_INCLUDED
#define SUPPORT_STANDINSERVER_INCLUDED

#include "support/ConnectionGauge.h"
#include "support/DefaultResponder.h"
#include "support/Fault.h"
#include "support/FaultPlan.h"
#include "support/ListeningSocket.h"
#include "support/QuickWorkers.h"
#include "support/Script.h"
#include "support/ServerOptions.h"
#include "support/ThreadGroup.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace support
{

/// A scan server for tests: one request per connection, answered by the first script rule
/// that applies, else by DefaultResponder, unless FaultPlan fails it on purpose. A request
/// is what the first receive brings plus whatever is already waiting after it; the client
/// does not close its side to end it.
class StandInServer
{
public:
    /// Listening on address (a Unix path, host:port or [IPv6]:port, port 0 for a free one) when it
    /// returns. Throws ORVEX::SocketException when it cannot listen, std::invalid_argument for
    /// quick options with a script, a scan time or faults.
    explicit StandInServer(const std::string& address, Script script = {},
                           ServerOptions options = {});
    StandInServer(const StandInServer&) = delete;
    StandInServer& operator=(const StandInServer&) = delete;
    ~StandInServer();

    /// What to connect to: the path, or "IP:PORT" / "[IPv6]:PORT" with the real port.
    std::string address() const;
    /// Every request received so far, exact bytes, in arrival order.
    std::vector<std::string> requests() const;
    /// Every request failed on purpose so far (ServerOptions::faultShare, faultPaths), with
    /// how, in arrival order.
    std::vector<Fault> faults() const;
    /// True once at least count requests have arrived; false at the deadline.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    /// The most connections open at once so far: accepted and not yet closed by the server.
    std::size_t peakConnections() const;
    /// Stops serving, joins every thread and removes the socket file while it is still the one
    /// bound here. Idempotent.
    void stop();

private:
    /// The workers of the options: quick ones, or threads that accept one connection at a time.
    void startWorkers();
    void acceptLoop();
    /// The next connection, or nullptr once stopping.
    std::unique_ptr<Connection> nextConnection();
    void serve(std::unique_ptr<Connection> connection);
    void perform(Connection& connection, const std::string& request, const ScriptAction& action);
    void sendChunks(Connection& connection, const ScriptAction& action);
    void sendBig(Connection& connection, std::size_t size);
    /// Records the request and chooses what answers it: a fault or a script rule.
    ScriptAction admit(const std::string& request);
    /// Under RequestMutex, as is fail.
    ScriptAction chooseAction(const std::string& request);
    ScriptAction fail(const std::string& request, Fault::Kind kind);
    /// Sleeps, but returns false at once when the server stops.
    bool pause(std::chrono::milliseconds interval);

    std::atomic<bool> Stopping{false};
    mutable std::mutex StopMutex;
    std::condition_variable StopSignal;

    ListeningSocket Listener;
    std::mutex AcceptMutex;
    const std::string Address;
    const ServerOptions Options;
    const DefaultResponder Responder;
    ConnectionGauge Gauge;

    // One lock for the record, the script and the fault draws, so that requests, rules used
    // up and faults all follow the same order.
    mutable std::mutex RequestMutex;
    mutable std::condition_variable RequestArrived;
    std::vector<std::string> Requests;
    std::vector<Fault> Faults;
    Script Rules;
    FaultPlan Plan;

    std::mutex LifecycleMutex;
    ThreadGroup SlowTasks;
    std::vector<std::thread> Workers;
    std::unique_ptr<QuickWorkers> Quick;
};

} // namespace support

#endif
