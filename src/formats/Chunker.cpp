#include "formats/Chunker.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace tsv {
namespace {

// The bytes a cut decision looks at: a 64-bit gear hash forgets a byte 64 steps later.
constexpr std::size_t kWindow = 64;

// SplitMix64 from a fixed seed: the same table on every machine and compiler, for ever.
constexpr std::array<std::uint64_t, 256> MakeGearTable() {
    std::array<std::uint64_t, 256> table{};
    std::uint64_t state = 0x5465737369766E65; // "Tessivne"
    for (auto& value : table) {
        state += 0x9E3779B97F4A7C15;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
        value = z ^ (z >> 31);
    }
    return table;
}

constexpr std::array<std::uint64_t, 256> kGear = MakeGearTable();

// The top `bits` bits: those that depend on the whole window.
constexpr std::uint64_t TopBits(unsigned bits) {
    return bits == 0 ? 0 : ~std::uint64_t{0} << (64 - bits);
}

} // namespace

bool ValidChunkParams(const TChunkParams& p) {
    return p.Min >= kWindow && p.Min < p.Average && p.Average < p.Max && p.Max <= kMaxChunkSize &&
           std::has_single_bit(p.Average);
}

TChunkParams ChunkParamsForSize(std::uint64_t size) {
    TChunkParams params = kDefaultChunkParams;
    while (params.Average < 256 * 1024 && size > std::uint64_t{params.Average} * 32768) {
        params.Min *= 2;
        params.Average *= 2;
        params.Max *= 2;
    }
    return params;
}

std::size_t ChunkLength(const std::uint8_t* data, std::size_t size, const TChunkParams& params) {
    const std::size_t end = std::min<std::size_t>(size, params.Max);
    if (end <= params.Min)
        return end;
    // Normalised chunking: harder to cut before the average size, easier after it, so sizes
    // gather around the average (one bit either way: more would slow the return to the old cuts
    // after an edit).
    const auto bits = static_cast<unsigned>(std::countr_zero(params.Average));
    const std::uint64_t hardMask = TopBits(bits + 1);
    const std::uint64_t easyMask = TopBits(bits - 1);
    const std::size_t normal = std::min<std::size_t>(end, params.Average);
    std::uint64_t hash = 0;
    std::size_t i = params.Min - kWindow;
    for (; i < params.Min; ++i)
        hash = (hash << 1) + kGear[data[i]];
    for (; i < normal; ++i) {
        hash = (hash << 1) + kGear[data[i]];
        if ((hash & hardMask) == 0)
            return i + 1;
    }
    for (; i < end; ++i) {
        hash = (hash << 1) + kGear[data[i]];
        if ((hash & easyMask) == 0)
            return i + 1;
    }
    return end;
}

bool CutChunks(const TChunkRead& read, const TChunkParams& params, const TChunkVisit& visit) {
    const std::size_t capacity = std::max<std::size_t>(4 * std::size_t{params.Max}, 1 << 20);
    std::vector<std::uint8_t> buffer(capacity);
    std::size_t begin = 0, filled = 0;
    std::uint64_t offset = 0;
    bool atEnd = false;
    for (;;) {
        // A chunk is cut only with Max bytes in hand, or the rest of the file.
        if (!atEnd && filled - begin < params.Max) {
            std::memmove(buffer.data(), buffer.data() + begin, filled - begin);
            filled -= begin;
            begin = 0;
            while (!atEnd && filled < capacity) {
                const std::int64_t got = read(buffer.data() + filled, capacity - filled);
                if (got < 0)
                    return false;
                atEnd = got == 0;
                filled += static_cast<std::size_t>(got);
            }
        }
        if (begin == filled)
            return true;
        const std::size_t length = ChunkLength(buffer.data() + begin, filled - begin, params);
        const std::string_view chunk(reinterpret_cast<const char*>(buffer.data() + begin), length);
        if (!visit(offset, chunk))
            return false;
        begin += length;
        offset += length;
    }
}

} // namespace tsv
