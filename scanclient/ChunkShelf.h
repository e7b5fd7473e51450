#ifndef SCANCLIENT_CHUNKSHELF_INCLUDED
#define SCANCLIENT_CHUNKSHELF_INCLUDED

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace ScanEngine
{

/// Buffers of one size that hold the long replies of files in flight, handed back once heard
/// and handed out again. The exchange threads fill them and the walk frees them: memory
/// allocated on one thread and freed on another stays with the allocator of the first, in
/// pieces it seldom gives back, so that a scan's memory grew past what it holds.
class ChunkShelf
{
public:
    static constexpr std::size_t CHUNK_BYTES = std::size_t{256} << 10;

    /// Keeps at most most buffers between uses.
    explicit ChunkShelf(std::size_t most) : Most(most) {}
    ChunkShelf(const ChunkShelf&) = delete;
    ChunkShelf& operator=(const ChunkShelf&) = delete;

    /// An empty buffer of CHUNK_BYTES.
    std::string take();
    /// Takes chunk back, kept when it is one of the shelf's and there is place; chunk is left
    /// empty, its memory gone either way. Never throws: buffers are given back as their
    /// holders end.
    void give(std::string& chunk) noexcept;

private:
    const std::size_t Most;
    std::mutex Mutex;
    std::vector<std::string> Free;
};

} // namespace ScanEngine

#endif
