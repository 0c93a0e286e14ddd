#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

// Where large files are cut into chunks for block-level updates. The cut points depend on the
// content only (a gear hash over the last 64 bytes, with normalised chunk sizes as in FastCDC),
// so an insertion or deletion moves the boundaries near it and no others: the chunks before and
// after an edit keep their content, and an updater that cuts its installed copy the same way
// finds them there. The gear table, the masks and the rule below are part of what the maker's
// tool publishes and the updater reads: changing any of them makes every published chunk list
// useless, so a new rule needs a new list version.
namespace tsv {

struct TChunkParams {
    std::uint32_t Min = 0;     // no cut before this many bytes
    std::uint32_t Average = 0; // the size chunks tend to; a power of two
    std::uint32_t Max = 0;     // a cut here at the latest
};

// 1 KiB to 16 KiB around 4 KiB, the cut of files up to 128 MiB: a scattered 4 KB change then
// costs about 12 KB, as in rsync, while the list of a 64 MiB file stays near 500 KB.
inline constexpr TChunkParams kDefaultChunkParams{1024, 4 * 1024, 16 * 1024};
// The largest Max any reader accepts: bounds a chunk in memory.
inline constexpr std::uint32_t kMaxChunkSize = 1024 * 1024;

// 64 <= Min < Average < Max <= kMaxChunkSize, Average a power of two.
bool ValidChunkParams(const TChunkParams& params);

// The cut for a file of `size` bytes: the default, with every size doubled while the file would
// have more than 32,768 chunks (up to an average of 256 KiB), so that a list stays small and an
// updater's memory bounded whatever the file's size.
TChunkParams ChunkParamsForSize(std::uint64_t size);

// The length of the chunk that begins at data[0]. `data` holds the rest of the file, or at least
// params.Max bytes of it: a chunk shorter than Max that ends the data is only a chunk when the
// data ends the file. Needs ValidChunkParams.
std::size_t ChunkLength(const std::uint8_t* data, std::size_t size, const TChunkParams& params);

// Reads up to `capacity` bytes into `buffer`; returns how many (0 at the end), or -1 when the
// read failed.
using TChunkRead = std::function<std::int64_t(std::uint8_t* buffer, std::size_t capacity)>;
// Called once per chunk, in order: its offset in the file and its bytes. Returning false stops.
using TChunkVisit = std::function<bool(std::uint64_t offset, std::string_view chunk)>;

// Cuts everything `read` yields into chunks, holding no more than a buffer of a few Max in
// memory whatever the file's size. False when a read failed or `visit` stopped.
bool CutChunks(const TChunkRead& read, const TChunkParams& params, const TChunkVisit& visit);

} // namespace tsv
