#ifndef SCANCLIENT_FILESINFLIGHT_INCLUDED
#define SCANCLIENT_FILESINFLIGHT_INCLUDED

#include <Poco/Timespan.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/// The files of a walk whose exchanges run on worker threads while the walk goes on. The walk
/// takes every entry back in the order it put it in, each file with what its attempts brought,
/// and replays it through the hooks on its own thread; nothing here logs or calls a hook.
class FilesInFlight
{
public:
    /// What one attempt of a file's request brought back.
    struct Attempt
    {
        std::vector<std::string> Chunks;
        /// The text to log when the exchange failed; empty when it ended normally.
        std::string Failure;
    };

    /// A file, or a notice of the walk that has to wait for the files before it.
    struct Entry
    {
        std::string Path;
        unsigned int Levels = 0;
        std::vector<Attempt> Attempts;
        /// What ended the attempts instead of a reply (the system refused a socket).
        std::exception_ptr Error;
        bool IsNotice = false;
        std::string Notice;
    };

    FilesInFlight(const std::string& address, const Poco::Timespan& timeout, unsigned int files);
    FilesInFlight(const FilesInFlight&) = delete;
    FilesInFlight& operator=(const FilesInFlight&) = delete;
    /// Abandons what has not been taken back and waits for the workers.
    ~FilesInFlight();

    /// Starts the attempts of one file's request; the walk makes room first.
    void start(std::string path, std::string request, unsigned int levels);
    /// Queues a notice behind the files started before it.
    void notice(std::string text);
    /// The oldest entry, once its attempts are over.
    Entry takeOldest();
    /// The walk will take nothing more: files not yet begun are dropped, attempts not yet
    /// made are not made.
    void abandon();

    bool empty() const { return Entries.empty(); }
    /// True when the oldest entry is a notice, which has nothing to wait for.
    bool oldestIsNotice() const { return !Entries.empty() && Entries.front()->Result.IsNotice; }
    bool hasRoomForFile() const { return FilesPending < Capacity; }
    bool hasRoomForNotice() const { return Entries.size() < Capacity + NOTICE_ROOM; }

private:
    struct Job
    {
        std::string Request;
        Entry Result;
        bool Done = false;
    };

    /// Abandons everything and waits for the workers.
    void stop();
    void work();
    void attempt(Job& job);
    /// Waits out the pause before a further attempt; false when abandoned meanwhile.
    bool pauseBeforeAttempt();

    static constexpr std::size_t NOTICE_ROOM = 1024;

    const std::string Address;
    const Poco::Timespan Timeout;
    const std::size_t Capacity;
    /// The walk's side, in walk order; touched by the walk's thread alone.
    std::deque<std::shared_ptr<Job>> Entries;
    std::size_t FilesPending = 0;

    std::mutex Mutex;
    std::condition_variable WorkReady;
    std::condition_variable JobDone;
    std::condition_variable Abandoning;
    std::deque<std::shared_ptr<Job>> Queue;
    bool Abandoned = false;
    std::vector<std::thread> Workers;
};

#endif
