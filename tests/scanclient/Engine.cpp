/*
 * Implements the fixtures and recorders that the scan client tests share. A test starts a scripted
 * server on a socket in its temporary directory, gets a client connected to it, and afterwards
 * compares the recorded hook events, log messages and requests. Events and messages are kept under
 * a mutex, because a scan may run on another thread than the test. The task variant runs the scan
 * through a task manager and must join it before plain fields are read.
 */
#include "Engine.h"

#include "support/Eventually.h"

#include <Poco/DirectoryIterator.h>

#include <unistd.h>

using namespace std::chrono_literals;

void CaptureChannel::log(const Poco::Message& message)
{
    std::lock_guard<std::mutex> lock(Mutex);
    Messages.push_back(std::to_string(message.getPriority()) + ":" + message.getText());
}

std::vector<std::string> CaptureChannel::messages() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    // The copy is made while the lock is held, so the caller's vector cannot change under it.
    return Messages;
}

Recorder::Recorder(const std::string& address, Poco::Logger& log) : ScanClient(address, log, "")
{
}

void Recorder::note(const std::string& event)
{
    std::lock_guard<std::mutex> lock(Mutex);
    Events.push_back(event);
}

void Recorder::OnScanStart(std::string& path)
{
    // Noted before the base hook runs, which gets the path by reference and could change it.
    note("start " + path);
    ScanClient::OnScanStart(path);
}

void Recorder::OnVirusFound(std::string& path, std::string& reply)
{
    // Both counters are written into the event, so a test can check their values at the moment of
    // the call.
    note("virus " + path + " " + reply + " files=" + std::to_string(getFileCount()) +
         " viruses=" + std::to_string(*pVirusCount));
}

void Recorder::OnScanDone(std::string& reply)
{
    note("done " + reply + " files=" + std::to_string(getFileCount()) +
         " viruses=" + std::to_string(*pVirusCount));
}

void Recorder::OnResponse(std::string& chunk)
{
    note("chunk " + chunk);
}

void Recorder::OnScanJobStart()
{
    note("job start");
}

void Recorder::OnScanJobDone()
{
    note("job done");
}

void Recorder::OnDirectorySkipped(std::string& path)
{
    note("skipped " + path);
}

void Recorder::OnNoMatch(std::string& path)
{
    note("nomatch " + path);
    ScanClient::OnNoMatch(path);
}

std::vector<std::string> Recorder::events() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    return Events;
}

std::size_t openDescriptors()
{
    std::size_t count = 0;
    // Reading the directory takes a descriptor too, which is counted; compare results only with
    // each other.
    for (Poco::DirectoryIterator it(std::string("/proc/self/fd")), end; it != end; ++it)
        ++count;
    return count;
}

std::size_t openBesideSockets()
{
    std::size_t count = 0;
    for (Poco::DirectoryIterator it(std::string("/proc/self/fd")), end; it != end; ++it)
    {
        // By the link's text, not by the descriptor: another thread may be closing it.
        char target[64] = {};
        // readlink() adds no terminating zero; the zeroed buffer and the byte held back supply it.
        const ssize_t length = ::readlink(it->path().c_str(), target, sizeof target - 1);
        // A descriptor closed since the listing gives -1 and is not counted.
        if (length > 0 && std::string(target).rfind("socket:", 0) != 0)
            ++count;
    }
    return count;
}

namespace
{

Poco::Logger& freshLogger()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Poco keeps one logger for each name, so suite and test name together stop tests from sharing
    // a channel.
    return Poco::Logger::get(std::string(test->test_suite_name()) + "." + test->name());
}

} // namespace

Engine::Engine() : Channel(new CaptureChannel), Log(freshLogger())
{
    Log.setChannel(Channel);
    Log.setLevel(Poco::Message::PRIO_DEBUG);
}

support::StandInServer& Engine::server(support::Script script)
{
    // The old server goes first because the new one uses the same socket path.
    Server.reset();
    Server = std::make_unique<support::StandInServer>(Dir.file("lum.sock"), std::move(script));
    return *Server;
}

std::unique_ptr<Recorder> Engine::client()
{
    // Without a server the client gets a path where nothing listens.
    return std::make_unique<Recorder>(Server ? Server->address() : Dir.file("nobody.sock"), Log);
}

std::string Engine::file(const std::string& name, const std::string& content)
{
    return Dir.write(name, content);
}

std::string Engine::mkdir(const std::string& name)
{
    const std::string path = Dir.file(name);
    ::mkdir(path.c_str(), 0755);
    return path;
}

TaskEngine::TaskEngine(int files, bool nested) : Pool(1, 2), Manager(Pool)
{
    server(support::Script().add("*", 0, support::ScriptAction::chunks(20ms, {"O", "K"})));
    mkdir("t");
    if (nested)
        mkdir("t/d");
    // When nested, odd numbers go below: four files become t/f0, t/d/f1, t/f2 and t/d/f3.
    for (int i = 0; i < files; ++i)
        file((nested && i % 2 == 1 ? "t/d/f" : "t/f") + std::to_string(i));
    Scanner = new Recorder(Server->address(), Log);
    Scanner->addScanPath(Dir.file("t"));
}

TaskEngine::~TaskEngine()
{
    // Cancelling first keeps the join from waiting for the whole walk. Both happen here, before
    // the scanner, manager and pool are destroyed.
    Manager.cancelAll();
    Manager.joinAll();
}

void TaskEngine::start()
{
    // The task manager takes over one reference and releases it when done; this extra one keeps
    // Scanner valid afterwards.
    Scanner->duplicate();
    Manager.start(Scanner.get());
}

bool TaskEngine::finished()
{
    if (!support::eventually([this] { return Scanner->state() == Poco::Task::TASK_FINISHED; }))
        return false;
    // The state is a plain field, no synchronisation: joining the worker makes the task's
    // counters safe to read here.
    Manager.joinAll();
    return true;
}
