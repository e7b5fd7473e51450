#ifndef SCANCLIENT_FILEJOB_INCLUDED
#define SCANCLIENT_FILEJOB_INCLUDED

#include "scanclient/AnsweredFile.h"

#include <atomic>
#include <chrono>
#include <cstddef>

/// A file in flight: its attempts are made by the exchange threads, then it waits to be
/// reported by the walk.
struct FileJob
{
    AnsweredFile File;
    /// Bytes of its replies, held until it is reported.
    std::size_t Bytes = 0;
    /// When its next attempt is due, once the last one is to be made again.
    std::chrono::steady_clock::time_point Due;
    /// Set, under the pool's lock, once its attempts are over.
    std::atomic<bool> Done{false};
};

#endif
