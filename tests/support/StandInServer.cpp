/*
 * Answers connections on one listening socket as a script, a fault plan or the default responder
 * decides. Ordinary workers take turns accepting; each then reads a request, has it recorded and
 * an action chosen, and carries that out, with slow actions moved to threads of their own. Quick
 * workers serve connections themselves and call back only to record and answer. One lock keeps
 * recording, callbacks and choice in arrival order, and a stop flag with its signal cuts waits
 * short. Stopping joins the threads before it closes the socket they use.
 */
#include "support/StandInServer.h"

#include <algorithm>
#include <stdexcept>

namespace support
{

namespace
{

// Bounds how late a waiting worker notices Stopping, as StopSignal cannot wake a select().
constexpr int acceptStepMilliseconds = 20;

// Kinds that can hold a thread for long by their nature. The scan delay does not count and is
// spent on the accepting worker: 4 workers with a delay of 100 ms answer at most about 40 scans a
// second.
bool isSlow(ScriptAction::Kind kind)
{
    return kind == ScriptAction::Kind::Chunks || kind == ScriptAction::Kind::Silent ||
           kind == ScriptAction::Kind::Big;
}

} // namespace

StandInServer::StandInServer(const std::string& address, Script script, ServerOptions options)
    : Listener(address), Address(Listener.localAddress()), Options(std::move(options)),
      Responder(Options.fast), Rules(std::move(script)),
      Plan(Options.faultShare, Options.faultSeed, Options.faultPaths)
{
    try
    {
        startWorkers();
    }
    catch (...)
    {
        // No destructor runs for an object whose constructor throws, and destroying a thread that
        // is still joinable would end the program.
        stop();
        throw;
    }
}

void StandInServer::startWorkers()
{
    // Zero workers would leave connections unanswered, so at least one runs.
    const std::size_t count = std::max<std::size_t>(1, Options.workers);
    if (!Options.quick)
    {
        for (std::size_t i = 0; i < count; ++i)
            Workers.emplace_back(&StandInServer::acceptLoop, this);
        return;
    }
    if (!Options.fast || !Rules.empty() || Options.delay.count() > 0 || Options.faultShare > 0 ||
        !Options.faultPaths.empty())
        throw std::invalid_argument("quick workers answer at once: fast, with no script, scan "
                                    "time or faults");
    Quick = std::make_unique<QuickWorkers>(Listener.descriptor(), count, Gauge,
                                           [this](const std::string& request)
                                           {
                                               // The chosen action is dropped: without rules or
                                               // faults it can only be the default scan. The call
                                               // still records the request and runs onRequest.
                                               admit(request);
                                               return Responder.answer(request);
                                           });
}

StandInServer::~StandInServer()
{
    stop();
}

std::string StandInServer::address() const
{
    return Address;
}

std::vector<std::string> StandInServer::requests() const
{
    std::lock_guard<std::mutex> lock(RequestMutex);
    return Requests;
}

std::vector<Fault> StandInServer::faults() const
{
    std::lock_guard<std::mutex> lock(RequestMutex);
    return Faults;
}

bool StandInServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(RequestMutex);
    // Counts stored requests, so with keepRequests off any count above zero runs into the timeout
    // and gives false.
    return RequestArrived.wait_for(lock, timeout, [&] { return Requests.size() >= count; });
}

std::size_t StandInServer::peakConnections() const
{
    return Gauge.peak();
}

// May be called repeatedly, and concurrent calls take turns: workers already joined are skipped.
void StandInServer::stop()
{
    std::lock_guard<std::mutex> lifecycle(LifecycleMutex);
    {
        std::lock_guard<std::mutex> lock(StopMutex);
        // Set under the mutex pause() waits with, so that the notification cannot fall between its
        // check and its sleep and be missed.
        Stopping = true;
    }
    StopSignal.notify_all();
    if (Quick)
        Quick->stop();
    for (std::thread& worker : Workers)
    {
        if (worker.joinable())
            worker.join();
    }
    // After the workers, because they are the ones that start slow tasks.
    SlowTasks.joinAll();
    Listener.close();
}

// True when the whole interval has passed, false when the server is stopping; callers then give up
// their work.
bool StandInServer::pause(std::chrono::milliseconds interval)
{
    std::unique_lock<std::mutex> lock(StopMutex);
    return !StopSignal.wait_for(lock, interval, [this] { return Stopping.load(); });
}

void StandInServer::acceptLoop()
{
    while (!Stopping)
    {
        std::unique_ptr<Connection> connection = nextConnection();
        if (connection)
            serve(std::move(connection));
    }
}

std::unique_ptr<Connection> StandInServer::nextConnection()
{
    // One worker at a time waits on the socket, so that a connection wakes one thread, not
    // every idle one; the others wait for this lock.
    std::lock_guard<std::mutex> lock(AcceptMutex);
    while (!Stopping)
    {
        // Try first: under load a connection is usually already waiting.
        std::unique_ptr<Connection> connection = Listener.acceptConnection();
        if (connection)
            return connection;
        // A failed select() returns at once; the pause keeps this loop from spinning.
        if (Listener.select(acceptStepMilliseconds) < 0)
            pause(std::chrono::milliseconds(acceptStepMilliseconds));
    }
    return nullptr;
}

void StandInServer::serve(std::unique_ptr<Connection> connection)
{
    Gauge.enter();
    // Counted out before the peer can see the close, so that a client which waits for it
    // before connecting again never finds its old connection still counted.
    connection->setCloseHook([this] { Gauge.leave(); });
    try
    {
        // Only peeked at, so that perform() can still close with the request unread.
        const std::optional<std::string> request = connection->peekRequest(Stopping);
        if (!request)
            return;
        const ScriptAction action = admit(*request);
        if (!isSlow(action.kind()))
        {
            perform(*connection, *request, action);
            return;
        }
        // Slow actions would hold an accepting thread for long; give them their own.
        std::shared_ptr<Connection> shared(std::move(connection));
        // Captured by value because serve() returns while the task runs; stop() joins the task,
        // which keeps this valid.
        SlowTasks.run([this, shared, request = *request, action]
                      { perform(*shared, request, action); });
    }
    catch (const std::exception&)
    {
        // One broken connection must not end the server; the client sees it closed.
    }
}

// Recording and choosing share one lock, so rules and fault draws are used up in the order
// requests() shows. The callbacks run under it too and must not call requests(), faults() or
// waitForRequests(), which lock the same mutex.
ScriptAction StandInServer::admit(const std::string& request)
{
    ScriptAction action = ScriptAction::scan();
    {
        std::lock_guard<std::mutex> lock(RequestMutex);
        if (Options.keepRequests)
            Requests.push_back(request);
        // Under the lock, so that the callback sees requests in the same order.
        if (Options.onRequest)
            Options.onRequest(request);
        action = chooseAction(request);
    }
    RequestArrived.notify_all();
    return action;
}

ScriptAction StandInServer::chooseAction(const std::string& request)
{
    // A fault path comes before the script and leaves its rules unused; the share only
    // reaches what the script leaves to the default answer.
    if (const std::optional<Fault::Kind> kind = Plan.forPath(request))
        return fail(request, *kind);
    if (std::optional<ScriptAction> scripted = Rules.take(request))
        return std::move(*scripted);
    if (const std::optional<Fault::Kind> kind = Plan.forShare(request))
        return fail(request, *kind);
    return ScriptAction::scan();
}

// Needs RequestMutex held, as admit() does, since it appends to Faults.
ScriptAction StandInServer::fail(const std::string& request, Fault::Kind kind)
{
    const Fault fault{request, kind};
    if (Options.keepRequests)
        Faults.push_back(fault);
    if (Options.onFault)
        Options.onFault(fault);
    return FaultPlan::action(kind);
}

void StandInServer::perform(Connection& connection, const std::string& request,
                            const ScriptAction& action)
{
    using Kind = ScriptAction::Kind;
    // Waited before any kind of action, drops included. A stop during the wait closes the
    // connection unanswered.
    if (Options.delay.count() > 0 && DefaultResponder::isScanRequest(request) &&
        !pause(Options.delay))
    {
        connection.finish();
        return;
    }
    // Drop and reset leave the request unread: closing then resets even a Unix socket.
    if (action.kind() == Kind::Drop || action.kind() == Kind::Reset)
    {
        if (action.kind() == Kind::Reset)
            connection.write(action.text(), Stopping);
        connection.abort();
        return;
    }
    // Takes the request off the socket, so that the close below is an ordinary one and not a
    // reset.
    connection.consume(request.size());
    switch (action.kind())
    {
    case Kind::Reply:
        connection.write(action.text(), Stopping);
        break;
    case Kind::Chunks:
        sendChunks(connection, action);
        break;
    case Kind::Silent:
        connection.waitForPeerClose(Stopping);
        break;
    case Kind::Big:
        sendBig(connection, action.size());
        break;
    case Kind::Scan:
        connection.write(Responder.answer(request), Stopping);
        break;
    // Close has nothing to send; the other two have returned above and are listed to cover every
    // kind.
    case Kind::Close:
    case Kind::Drop:
    case Kind::Reset:
        break;
    }
    connection.finish();
}

void StandInServer::sendChunks(Connection& connection, const ScriptAction& action)
{
    const std::vector<std::string>& parts = action.parts();
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        // Pauses lie between parts only: three parts at 100 ms take two pauses, 200 ms.
        if (i > 0 && !pause(action.interval()))
            return;
        if (!connection.write(parts[i], Stopping))
            return;
    }
}

void StandInServer::sendBig(Connection& connection, std::size_t size)
{
    // One block is reused so that memory stays small for any size: 150000 bytes go out as 65536,
    // 65536 and 18928. Size 0 writes nothing.
    const std::string block(std::min<std::size_t>(size, 65536), 'A');
    while (size > 0)
    {
        const std::size_t now = std::min(size, block.size());
        if (!connection.write(now == block.size() ? block : block.substr(0, now), Stopping))
            return;
        size -= now;
    }
}

} // namespace support
