#include "formats/Chunker.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace tsv {
namespace {

std::string RandomBytes(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t value = random();
        std::memcpy(data.data() + i, &value, std::min<std::size_t>(8, size - i));
    }
    return data;
}

struct TChunk {
    std::uint64_t Offset;
    std::string Bytes;
};

// Cuts `data`, handing it over `piece` bytes per read.
std::vector<TChunk> Cut(const std::string& data, std::size_t piece = 1 << 20,
                        const TChunkParams& params = kDefaultChunkParams) {
    std::size_t at = 0;
    const TChunkRead read = [&](std::uint8_t* buffer, std::size_t capacity) {
        const std::size_t n = std::min({capacity, piece, data.size() - at});
        std::memcpy(buffer, data.data() + at, n);
        at += n;
        return static_cast<std::int64_t>(n);
    };
    std::vector<TChunk> chunks;
    EXPECT_TRUE(CutChunks(read, params, [&](std::uint64_t offset, std::string_view chunk) {
        chunks.push_back({offset, std::string(chunk)});
        return true;
    }));
    return chunks;
}

std::vector<std::uint64_t> Offsets(const std::vector<TChunk>& chunks) {
    std::vector<std::uint64_t> offsets;
    for (const auto& c : chunks)
        offsets.push_back(c.Offset);
    return offsets;
}

TEST(ChunkerTest, CutsWithinTheBoundsWhateverTheReadsAndAlwaysAlike) {
    const std::string data = RandomBytes(3 * 1024 * 1024 + 17, 1);
    const auto chunks = Cut(data);
    std::string joined;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].Offset, joined.size());
        joined += chunks[i].Bytes;
        EXPECT_LE(chunks[i].Bytes.size(), kDefaultChunkParams.Max);
        if (i + 1 < chunks.size()) {
            EXPECT_GT(chunks[i].Bytes.size(), kDefaultChunkParams.Min);
        }
    }
    EXPECT_EQ(joined, data);
    // Sizes gather around the average.
    const double average = static_cast<double>(data.size()) / static_cast<double>(chunks.size());
    EXPECT_GT(average, 0.7 * kDefaultChunkParams.Average);
    EXPECT_LT(average, 1.4 * kDefaultChunkParams.Average);

    // The publisher and the updater read in blocks of their own: the cuts must not notice.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{4095}, std::size_t{65537}})
        EXPECT_EQ(Offsets(Cut(data.substr(0, 512 * 1024), piece)),
                  Offsets(Cut(data.substr(0, 512 * 1024))))
            << piece;

    // Published chunk lists hold these cuts: the rule may never change under them.
    const auto offsets = Offsets(chunks);
    EXPECT_EQ(chunks.size(), 640u);
    EXPECT_EQ(std::vector<std::uint64_t>(offsets.begin(), offsets.begin() + 8),
              std::vector<std::uint64_t>({0, 5729, 7129, 13263, 19537, 22673, 26237, 28152}));
}

TEST(ChunkerTest, AnEditChangesOnlyTheChunksAroundIt) {
    const std::string original = RandomBytes(4 * 1024 * 1024, 2);
    const std::string block = RandomBytes(64 * 1024, 3);
    const struct {
        const char* what;
        std::size_t at;      // where the edit begins
        std::size_t removed; // bytes of the original taken out there
        std::size_t added;   // bytes put in their place
    } edits[] = {
        {"insert 1 KB", 1500000, 0, 1024},
        {"insert 1 byte near the start", 100, 0, 1},
        {"delete 5 KB", 2000000, 5000, 0},
        {"overwrite 4 KB", 2500000, 4096, 4096},
        {"append 3 KB", original.size(), 0, 3000},
        {"truncate by 300 KB", original.size() - 300000, 300000, 0},
    };
    std::set<std::string> before;
    for (const auto& c : Cut(original))
        before.insert(c.Bytes);
    for (const auto& e : edits) {
        std::string edited = original;
        edited.replace(e.at, e.removed, block.substr(0, e.added));
        std::size_t fresh = 0;
        for (const auto& c : Cut(edited)) {
            if (before.count(c.Bytes) != 0)
                continue;
            fresh += c.Bytes.size();
            // Every chunk that ends before the edit is found again.
            EXPECT_GE(c.Offset + c.Bytes.size(), e.at) << e.what;
        }
        // The edit itself and about a chunk on either side of it; everything else is reused.
        EXPECT_GT(fresh, 0u) << e.what;
        EXPECT_LE(fresh, e.added + 4 * kDefaultChunkParams.Average) << e.what;
    }
}

TEST(ChunkerTest, ShortDataIsOneChunkAndParamsAreChecked) {
    // Larger files get larger chunks, so that no list grows past about 32,768 of them.
    EXPECT_EQ(ChunkParamsForSize(128 << 20).Average, kDefaultChunkParams.Average);
    EXPECT_EQ(ChunkParamsForSize((128 << 20) + 1).Average, 2 * kDefaultChunkParams.Average);
    const TChunkParams huge = ChunkParamsForSize(std::uint64_t{1} << 40);
    EXPECT_EQ(huge.Average, 256u * 1024);
    EXPECT_TRUE(ValidChunkParams(huge));

    const std::string small = RandomBytes(kDefaultChunkParams.Min, 4);
    const auto chunks = Cut(small);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].Bytes, small);
    EXPECT_TRUE(Cut("").empty());

    EXPECT_TRUE(ValidChunkParams(kDefaultChunkParams));
    for (const TChunkParams bad :
         {TChunkParams{32, 1024, 4096}, TChunkParams{4096, 4096, 8192},
          TChunkParams{1024, 3000, 8192}, TChunkParams{1024, 4096, 2 * kMaxChunkSize}})
        EXPECT_FALSE(ValidChunkParams(bad)) << bad.Min << " " << bad.Average << " " << bad.Max;
}

} // namespace
} // namespace tsv
