/*
 * Checks that reply chunks held for later are replayed with their original boundaries, whether
 * their buffers come from a shelf or are simply freed. The first test runs each chunk pattern in
 * both modes and checks the byte accounts; the second moves a holder and then looks at the buffers
 * its shelf hands out. The shelf is declared before the holders, so that it outlives them.
 */
#include "scanclient/HeldChunks.h"

#include "scanclient/ChunkShelf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ScanEngine::ChunkShelf;
using ScanEngine::HeldChunks;

namespace
{

constexpr std::size_t BUFFER = ChunkShelf::CHUNK_BYTES;

// Builds one string per pair by repeating the character: {3, 'a'} gives "aaa", and a size of 0
// gives an empty chunk.
std::vector<std::string> pieces(std::initializer_list<std::pair<std::size_t, char>> sizes)
{
    std::vector<std::string> made;
    for (const auto& [size, fill] : sizes)
        made.emplace_back(size, fill);
    return made;
}

} // namespace

TEST(HeldChunks, AreHeardInThePiecesTheyCameInAndTakeWhatTheyHold)
{
    const struct
    {
        const char* name;
        std::vector<std::string> chunks;
    } cases[] = {
        {"one short reply", pieces({{12, 'a'}})},
        {"a byte at a time", pieces({{1, 'a'}, {1, 'b'}, {1, 'c'}, {1, 'd'}})},
        {"empty chunks between", pieces({{3, 'a'}, {0, ' '}, {4, 'b'}, {0, ' '}})},
        {"chunks across buffers",
         pieces({{160 << 10, 'a'}, {160 << 10, 'b'}, {160 << 10, 'c'}, {5, 'd'}})},
        {"a chunk longer than a buffer", pieces({{1, 'a'}, {BUFFER + 7, 'b'}, {BUFFER, 'c'}})},
    };
    for (const bool shelved : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (shelved ? ", on a shelf" : ", freed"));
            ChunkShelf shelf(4);
            HeldChunks held(shelved ? &shelf : nullptr);
            std::size_t bytes = 0;
            for (std::string chunk : c.chunks)
            {
                bytes += chunk.size();
                held.add(chunk);
            }
            EXPECT_EQ(held.bytes(), bytes);
            // Each chunk costs a fixed amount on top of its bytes, empty ones included: four
            // chunks of one byte count as 4 + 4 * CHUNK_COST.
            EXPECT_EQ(held.held(), bytes + c.chunks.size() * HeldChunks::CHUNK_COST);
            const std::string all = [&]
            {
                std::string joined;
                for (const std::string& chunk : c.chunks)
                    joined += chunk;
                return joined;
            }();
            // The front may span chunks: "aaa", "" and "bbbb" give "aaabb". A reply shorter than
            // five bytes is given whole.
            EXPECT_EQ(held.front(5), all.substr(0, 5));
            std::vector<std::string> heard;
            held.hearAll([&](std::string& chunk) { heard.push_back(chunk); });
            EXPECT_EQ(heard, c.chunks);
        }
}

TEST(HeldChunks, MovedTheyKeepTheirChunksOnceAndGiveTheirBuffersBackEmptyAndWhole)
{
    ChunkShelf shelf(2);
    {
        HeldChunks held(&shelf);
        for (std::string chunk : pieces({{1, 'a'}, {BUFFER, 'b'}, {BUFFER, 'c'}, {BUFFER, 'd'}}))
            held.add(chunk);
        HeldChunks moved(std::move(held));
        // The source of the move must be empty, or the same bytes would be counted and heard
        // twice.
        EXPECT_EQ(held.bytes(), 0u);
        std::string heard;
        held.hearAll([&](std::string& chunk) { heard += chunk; });
        EXPECT_EQ(heard, "");
        moved.hearAll([&](std::string& chunk) { heard += chunk; });
        // The text gathers what both holders replay, so a chunk left behind in the first would
        // show up here as well.
        EXPECT_EQ(heard.size(), 1 + 3 * BUFFER);
    }
    // The buffers let go come back to the shelf empty and whole.
    for (int i = 0; i < 3; ++i)
    {
        std::string buffer = shelf.take();
        EXPECT_EQ(buffer.size(), 0u);
        // The capacity must be exactly that of a fresh buffer: neither shrunk nor grown by the
        // chunks it carried.
        EXPECT_EQ(buffer.capacity(), BUFFER);
    }
}
