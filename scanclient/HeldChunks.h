#ifndef SCANCLIENT_HELDCHUNKS_INCLUDED
#define SCANCLIENT_HELDCHUNKS_INCLUDED

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ScanEngine
{

class ChunkShelf;

/// The chunks of one reply as they were read, heard later in the same pieces. After the
/// first, which keeps the string it came in, their bytes lie end to end in buffers of the
/// shelf: the memory a reply takes is its size, however it came in and on whichever thread
/// it is let go.
class HeldChunks
{
public:
    /// What each chunk costs beyond its bytes.
    static constexpr std::size_t CHUNK_COST = sizeof(std::uint32_t);

    /// Without a shelf, buffers are allocated and freed.
    HeldChunks() = default;
    explicit HeldChunks(ChunkShelf* shelf) : Shelf(shelf) {}
    HeldChunks(HeldChunks&& other) noexcept;
    HeldChunks& operator=(HeldChunks&& other) noexcept;
    HeldChunks(const HeldChunks&) = delete;
    HeldChunks& operator=(const HeldChunks&) = delete;
    ~HeldChunks() { letGo(); }

    /// Keeps chunk as the next; it may take chunk's memory, leaving it empty.
    void add(std::string& chunk);
    /// The bytes of all chunks.
    std::size_t bytes() const { return Bytes; }
    /// What they hold, their bookkeeping included.
    std::size_t held() const { return Bytes + chunks() * CHUNK_COST; }
    /// The first count bytes, or all there are.
    std::string front(std::size_t count) const;
    /// Hands each chunk to hear in order, each buffer let go once it is heard (the counts
    /// stay); a throw of hear ends it there.
    void hearAll(const std::function<void(std::string&)>& hear);

private:
    std::size_t chunks() const { return Buffers.empty() ? 0 : 1 + Lengths.size(); }
    void letGo();
    /// Copies chunk after the bytes held, in the shelf's buffers.
    void append(const std::string& chunk);
    /// Gives a buffer back to the shelf, or frees it.
    void release(std::string& buffer);
    /// The buffer to append to, a new one when the last is full or not of the shelf.
    std::string& room();

    ChunkShelf* Shelf = nullptr;
    std::vector<std::string> Buffers;
    /// Of the chunks after the first, whose length is its string's: a short reply allocates
    /// none.
    std::vector<std::uint32_t> Lengths;
    std::size_t Bytes = 0;
};

} // namespace ScanEngine

#endif
