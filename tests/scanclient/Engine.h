#ifndef TESTS_SCANCLIENT_ENGINE_INCLUDED
#define TESTS_SCANCLIENT_ENGINE_INCLUDED

#include "scanclient/ScanClient.h"
#include "support/StandInServer.h"
#include "support/TempDir.h"

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/TaskManager.h>
#include <Poco/ThreadPool.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/// Keeps every message of a logger as "priority:text".
class CaptureChannel : public Poco::Channel
{
public:
    void log(const Poco::Message& message) override;
    std::vector<std::string> messages() const;

private:
    mutable std::mutex Mutex;
    std::vector<std::string> Messages;
};

/// A ScanClient that writes down every hook call in order, and lets tests see its fields.
class Recorder : public ScanClient
{
public:
    Recorder(const std::string& address, Poco::Logger& log);

    void OnScanStart(std::string& path) override;
    void OnVirusFound(std::string& path, std::string& reply) override;
    void OnScanDone(std::string& reply) override;
    void OnResponse(std::string& chunk) override;
    void OnScanJobStart() override;
    void OnScanJobDone() override;
    void OnDirectorySkipped(std::string& path) override;
    /// Notes the path, then logs as the engine does.
    void OnNoMatch(std::string& path) override;

    /// What was noted so far; safe from any thread while a scan runs.
    std::vector<std::string> events() const;
    Poco::Timespan elapsed() const { return ElapsedTime; }
    unsigned long viruses() const { return *pVirusCount; }
    std::size_t virusRecords() const { return VirusReport.size(); }
    std::size_t errorRecords() const { return ErrorReport.size(); }
    void setElapsed(const Poco::Timespan& elapsed) { ElapsedTime = elapsed; }
    /// Retries come at once: a test of what they do need not wait for their pause.
    void withoutRetryPause() { setRetryPause(std::chrono::milliseconds(0)); }
    void listingsOpen(unsigned int levels) { setListingsOpen(levels); }

private:
    void note(const std::string& event);

    mutable std::mutex Mutex;
    std::vector<std::string> Events;
};

/// A temporary tree, a logger whose messages are kept, and a stand-in server on demand.
class Engine : public ::testing::Test
{
protected:
    Engine();

    support::StandInServer& server(support::Script script = {});
    std::unique_ptr<Recorder> client();
    std::vector<std::string> logged() const { return Channel->messages(); }
    std::string file(const std::string& name, const std::string& content = "clean");
    std::string mkdir(const std::string& name);

    support::TempDir Dir;
    Poco::AutoPtr<CaptureChannel> Channel;
    Poco::Logger& Log;
    std::unique_ptr<support::StandInServer> Server;
};

/// A scanner over a tree of slow files in a directory "t", run as a task by a task manager
/// of its own.
class TaskEngine : public Engine
{
protected:
    /// files files in "t" (half of them in "t/d" when nested), each answered in two chunks
    /// 20 ms apart, so the test can act while the walk is under way.
    TaskEngine(int files, bool nested);
    ~TaskEngine() override;

    void start();
    /// Waits for the task to finish, with a generous deadline; then its fields may be read.
    bool finished();
    std::size_t requests() const { return Server->requests().size(); }

    Poco::ThreadPool Pool;
    Poco::TaskManager Manager;
    Poco::AutoPtr<Recorder> Scanner;
};

using Strings = std::vector<std::string>;

/// How many descriptors the process holds open.
std::size_t openDescriptors();
/// How many of them are not sockets: the walk's directories count, the sockets that the
/// in-process server may still be closing do not.
std::size_t openBesideSockets();

#endif
