/*
 * Recycles string buffers between threads: take reuses the one returned last or allocates a new
 * one outside the lock, and give puts it back.
 */
#include "scanclient/ChunkShelf.h"

#include <new>

namespace ScanEngine
{

std::string ChunkShelf::take()
{
    {
        const std::lock_guard<std::mutex> lock(Mutex);
        if (!Free.empty())
        {
            std::string chunk = std::move(Free.back());
            Free.pop_back();
            return chunk;
        }
    }
    std::string chunk;
    chunk.reserve(CHUNK_BYTES);
    return chunk;
}

void ChunkShelf::give(std::string& chunk) noexcept
{
    std::string taken;
    taken.swap(chunk);
    // A smaller buffer, such as a moved-from string, would break the capacity take promises.
    if (taken.capacity() < CHUNK_BYTES)
        return;
    taken.clear();
    const std::lock_guard<std::mutex> lock(Mutex);
    if (Free.size() >= Most)
        return;
    try
    {
        Free.push_back(std::move(taken));
    }
    catch (const std::bad_alloc&)
    {
        // Out of memory, the buffer is freed rather than kept.
    }
}

} // namespace ScanEngine
