#ifndef SCANCLIENT_FILEJOB_INCLUDED
#define SCANCLIENT_FILEJOB_INCLUDED

#include "scanclient/Attempt.h"
#include "scanclient/FileIdentity.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <string>
#include <vector>

namespace ScanEngine
{

/// A file in flight: its attempts are made by the exchange threads while the walk goes on,
/// and heard by the walk in walk order. Its fields but Ready are the pool's, under its lock.
struct FileJob
{
    std::string Path;
    std::string Request;
    /// Directory levels of the walk above the file: the "Error: " lines a failure gives.
    unsigned int Levels = 0;
    /// Which file the walk saw at the path.
    FileIdentity Identity;
    /// Every attempt made and every hold by an outage, in order.
    std::vector<Attempt> Attempts;
    /// What ended the attempts instead of a reply (the system refused a socket).
    std::exception_ptr Error;
    /// Attempts of the round under way.
    int RoundMade = 0;
    /// Bytes of its replies, held until it is reported, by the share of the thread that read
    /// them: one place a loop thread, sized when the pool takes the file.
    std::vector<std::size_t> Bytes;
    /// When its next attempt is due, once the last one is to be made again.
    std::chrono::steady_clock::time_point Due;
    /// An attempt of it is under way on an exchange thread.
    bool Flying = false;
    /// No further attempt will be made on the exchange threads.
    bool Done = false;
    /// The walk may begin to hear it: its attempts are over, or an outage holds it.
    std::atomic<bool> Ready{false};
};

} // namespace ScanEngine

#endif
