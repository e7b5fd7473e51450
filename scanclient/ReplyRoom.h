#ifndef SCANCLIENT_REPLYROOM_INCLUDED
#define SCANCLIENT_REPLYROOM_INCLUDED

#include "scanclient/ChunkShelf.h"

#include <atomic>
#include <cstddef>
#include <memory>

namespace ScanEngine
{

struct FileJob;

/// The bytes of replies that files in flight hold, those still arriving included, against a
/// bound: past it an exchange stops reading (the kernel and the server keep the rest) until
/// room is made. The file the walk reports next may always read, so that it can end and make
/// room. Shared by the exchange threads and the walk.
///
/// Each thread reads within its share of the bound: the memory a thread's allocator keeps
/// for it is its own, so that shares that peak at different times still add up to the bound.
class ReplyRoom
{
public:
    ReplyRoom(std::size_t bound, std::size_t shares)
        : Bound(bound), ShareBound(bound / shares), Count(shares),
          Shares(new std::atomic<std::size_t>[shares]), Shelf(bound / ChunkShelf::CHUNK_BYTES)
    {
        for (std::size_t i = 0; i < shares; ++i)
            Shares[i] = 0;
    }
    ReplyRoom(const ReplyRoom&) = delete;
    ReplyRoom& operator=(const ReplyRoom&) = delete;

    void add(std::size_t share, std::size_t bytes)
    {
        Shares[share].fetch_add(bytes);
        const std::size_t now = Held.fetch_add(bytes) + bytes;
        std::size_t most = Most.load(std::memory_order_relaxed);
        while (now > most && !Most.compare_exchange_weak(most, now, std::memory_order_relaxed))
        {
        }
    }
    void remove(std::size_t share, std::size_t bytes)
    {
        Shares[share].fetch_sub(bytes);
        Held.fetch_sub(bytes);
    }
    std::size_t held() const { return Held.load(); }
    std::size_t shares() const { return Count; }
    /// The most bytes held at once so far.
    std::size_t mostHeld() const { return Most.load(std::memory_order_relaxed); }
    bool full() const { return held() >= Bound; }
    /// Whether the file's exchange, on the thread of that share, may read now.
    bool admits(std::size_t share, const FileJob* job) const
    {
        return Shares[share].load() < ShareBound || job == Front.load();
    }
    /// The file the walk reports next; only compared, never followed.
    void setFront(const FileJob* job) { Front.store(job); }
    /// Exchanges that wait for room. One counts itself before it looks at the room again, and
    /// whoever makes room or moves the front looks at the count after: sequentially
    /// consistent, so that one of the two always sees the other and none waits for ever.
    void waiting(int change) { Waiting.fetch_add(change); }
    bool anyWaiting() const { return Waiting.load() > 0; }
    /// The buffers that the bytes held are kept in.
    ChunkShelf& shelf() { return Shelf; }

private:
    const std::size_t Bound;
    const std::size_t ShareBound;
    const std::size_t Count;
    std::unique_ptr<std::atomic<std::size_t>[]> Shares;
    std::atomic<std::size_t> Held{0};
    std::atomic<std::size_t> Most{0};
    std::atomic<const FileJob*> Front{nullptr};
    std::atomic<int> Waiting{0};
    ChunkShelf Shelf;
};

} // namespace ScanEngine

#endif
