/*
 * Stores a reply as its first chunk's own string, followed by buffers in which the later chunks
 * run on without gaps, with Lengths telling where to cut them apart again. add() fills the buffers
 * through append() and room(); hearAll() walks buffers and lengths in step to hand out the
 * original pieces. Bytes still counts everything added after hearAll() has released the buffers.
 */
#include "scanclient/HeldChunks.h"

#include "scanclient/ChunkShelf.h"

#include <algorithm>
#include <utility>

namespace ScanEngine
{

HeldChunks::HeldChunks(HeldChunks&& other) noexcept
    : Shelf(other.Shelf), Buffers(std::move(other.Buffers)), Lengths(std::move(other.Lengths)),
      Bytes(std::exchange(other.Bytes, 0))
{
    other.Buffers.clear();
    other.Lengths.clear();
}

HeldChunks& HeldChunks::operator=(HeldChunks&& other) noexcept
{
    if (this != &other)
    {
        // Must come before Shelf is replaced, so that these buffers go back to their own shelf.
        letGo();
        Shelf = other.Shelf;
        Buffers = std::move(other.Buffers);
        Lengths = std::move(other.Lengths);
        Bytes = std::exchange(other.Bytes, 0);
        other.Buffers.clear();
        other.Lengths.clear();
    }
    return *this;
}

void HeldChunks::add(std::string& chunk)
{
    // Out of memory part of the way, the chunks are as they were: the bytes and their
    // lengths never part.
    const std::size_t length = chunk.size();
    if (Buffers.empty())
    {
        // A short reply is one chunk: it keeps its string, nothing copied.
        Buffers.push_back(std::move(chunk));
        Bytes = length;
        return;
    }
    // Room for the length is made before any byte is copied, so the push_back below cannot throw
    // and leave bytes without a length.
    if (Lengths.size() == Lengths.capacity())
        Lengths.reserve(std::max<std::size_t>(16, 2 * Lengths.capacity()));
    append(chunk);
    Lengths.push_back(static_cast<std::uint32_t>(length));
    Bytes += length;
}

void HeldChunks::append(const std::string& chunk)
{
    const std::size_t buffers = Buffers.size();
    const std::size_t last = Buffers.back().size();
    try
    {
        // A chunk may straddle buffers: with 10 bytes free in the last, one of 25 puts 10 there
        // and goes on with 15 in the next.
        for (std::size_t from = 0; from < chunk.size();)
        {
            std::string& into = room();
            const std::size_t part = std::min(into.capacity() - into.size(), chunk.size() - from);
            into.append(chunk, from, part);
            from += part;
        }
    }
    catch (...)
    {
        while (Buffers.size() > buffers)
        {
            release(Buffers.back());
            Buffers.pop_back();
        }
        Buffers.back().resize(last);
        throw;
    }
}

std::string& HeldChunks::room()
{
    const std::string& last = Buffers.back();
    // The first buffer is passed over even with spare capacity: hearAll() hands it out whole, so
    // bytes added there would be heard as part of the first chunk.
    if (Buffers.size() > 1 && last.size() < last.capacity())
        return Buffers.back();
    if (Shelf != nullptr)
        Buffers.push_back(Shelf->take());
    else
        Buffers.emplace_back().reserve(ChunkShelf::CHUNK_BYTES);
    return Buffers.back();
}

std::string HeldChunks::front(std::size_t count) const
{
    std::string text;
    for (const std::string& buffer : Buffers)
    {
        text.append(buffer, 0, count - text.size());
        if (text.size() == count)
            break;
    }
    return text;
}

void HeldChunks::hearAll(const std::function<void(std::string&)>& hear)
{
    if (Buffers.empty())
        return;
    hear(Buffers.front());
    release(Buffers.front());
    std::string piece;
    std::size_t buffer = 1;
    std::size_t offset = 0;
    // With lengths 5 and 3 over buffers of 6 and 2 bytes, the first piece ends at offset 5; the
    // second takes the one byte left, moves on and takes 2.
    for (const std::uint32_t length : Lengths)
    {
        piece.clear();
        while (piece.size() < length)
        {
            const std::string& from = Buffers[buffer];
            const std::size_t part = std::min(from.size() - offset, length - piece.size());
            piece.append(from, offset, part);
            offset += part;
            if (offset == from.size())
            {
                release(Buffers[buffer]);
                ++buffer;
                offset = 0;
            }
        }
        hear(piece);
    }
}

void HeldChunks::release(std::string& buffer)
{
    if (Shelf != nullptr)
        Shelf->give(buffer);
    else
        std::string().swap(buffer);
}

void HeldChunks::letGo()
{
    for (std::string& buffer : Buffers)
        release(buffer);
    Buffers.clear();
    Lengths.clear();
    Bytes = 0;
}

} // namespace ScanEngine
