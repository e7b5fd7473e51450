#ifndef SCANCLIENT_FILEJOB_INCLUDED
#define SCANCLIENT_FILEJOB_INCLUDED

#include "scanclient/Attempt.h"
#include "scanclient/FileIdentity.h"
#include "scanclient/Round.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <string>
#include <vector>

namespace ScanEngine
{

/// A file in flight: its attempts are made by the exchange threads while the walk goes on,
/// and heard by the walk in walk order.
struct FileJob
{
    /// Where a file is in the pool; the pool alone changes it (ExchangePool::enter).
    enum class Stage
    {
        /// Not yet given to the pool.
        New,
        /// Waits for an exchange thread to take it.
        Queued,
        /// An attempt of it is under way on an exchange thread.
        Flying,
        /// Waits for the pause before its next attempt.
        Pausing,
        /// An outage holds it until the walk has the server back.
        Held,
        /// No further attempt will be made on the exchange threads.
        Over
    };

    FileJob(std::string path, std::string request, unsigned int levels, FileIdentity identity)
        : Path(std::move(path)), Request(std::move(request)), Levels(levels), Identity(identity)
    {
    }
    FileJob(const FileJob&) = delete;
    FileJob& operator=(const FileJob&) = delete;

    /// What is asked, fixed once made: read by the walk and the exchange threads alike.
    const std::string Path;
    const std::string Request;
    /// Directory levels of the walk above the file: the "Error: " lines a failure gives.
    const unsigned int Levels;
    /// Which file the walk saw at the path.
    const FileIdentity Identity;

    // The rest is the pool's, under its lock; the walk reads it through the pool.
    Stage Now = Stage::New;
    /// Its place in walk order, given by the pool as it takes the file.
    unsigned long Order = 0;
    /// The walk makes its further attempts itself: none is made or heard here.
    bool TakenOver = false;
    /// Every attempt made and every hold by an outage, in order.
    std::vector<Attempt> Attempts;
    /// What ended the attempts instead of a reply (the system refused a socket).
    std::exception_ptr Error;
    Round Attempting;
    /// The outages begun when its attempt under way was taken.
    unsigned long TakenIn = 0;
    /// Bytes of its replies, held until it is reported, by the share of the thread that read
    /// them (one per exchange thread, sized when the pool takes the file).
    std::vector<std::size_t> Bytes;
    /// When its next attempt is due, while it pauses.
    std::chrono::steady_clock::time_point Due;
    /// The walk may begin to hear it: its attempts are over, or an outage holds it. Set by
    /// the pool, read by the walk without the lock.
    std::atomic<bool> Ready{false};
};

} // namespace ScanEngine

#endif
