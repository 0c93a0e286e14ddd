#pragma once

#include "common/Sha256.h"
#include "formats/Chunker.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A file's chunk list: how the file is cut (TChunkParams) and, in order, the chunks it is made
// of, each by the SHA-256 of its bytes, which names it in the chunk store. ASCII text, lines
// ended by CR LF:
//
//   chunks;1;<min>;<average>;<max>;<file size>;<file SHA-256>
//   <chunk SHA-256>;<size>;<stored size>          one line per chunk, in file order
//
// The stored size is that of the chunk's zstd frame in the store, which is what a client
// fetches. A list is published in the chunk store itself, compressed and named by its own
// SHA-256 like a chunk, so the release's delta list (DeltaIndex.h) vouches for it by name.
namespace tsv {

struct TChunkRef {
    TSha256 Sha256{};
    std::uint32_t Size = 0;       // bytes of the chunk
    std::uint32_t StoredSize = 0; // bytes of its zstd frame in the store
};

struct TChunkList {
    TChunkParams Params;
    std::uint64_t FileSize = 0;
    TSha256 FileSha256{};
    std::vector<TChunkRef> Chunks;
};

// The most chunks a reader takes: a list holds about 32,768 (ChunkParamsForSize), and this bound
// keeps an updater's memory for one list under 25 MB whatever a server sends.
inline constexpr std::size_t kMaxListChunks = 512 * 1024;

std::string ChunkListText(const TChunkList& list);

// Reads a list fed in pieces (as it is decompressed), never holding more than one line of text.
// Refused: a header other than version 1 with valid parameters, a line that is not three fields
// (64 hex digits, sizes in plain decimal), a chunk of 0 bytes or more than the parameters' Max,
// a stored size beyond what zstd can make of it, more than kMaxListChunks chunks, sizes that do
// not add up to the file size, an empty line or one longer than any valid line.
class TChunkListReader {
public:
    // False once the list is refused; feeding more changes nothing then.
    bool Feed(std::string_view text);
    // The list, when everything fed makes one.
    std::optional<TChunkList> Finish();

private:
    bool Line(std::string_view line);

    TChunkList list_;
    std::string pending_; // an unfinished line
    bool header_ = false;
    bool failed_ = false;
    std::uint64_t total_ = 0;
};

std::optional<TChunkList> ParseChunkList(std::string_view text);

} // namespace tsv
