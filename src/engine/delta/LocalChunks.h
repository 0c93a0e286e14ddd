#pragma once

#include "common/Sha256.h"
#include "formats/ChunkList.h"
#include "platform/ReadOnlyFile.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsv {

// The new file of a chunk list built in place from a local copy: the local copy is cut the same
// way, and each chunk of the list found there (by its SHA-256, while its bytes are in hand) is
// written at once to every offset the list gives it in the new copy; Fill writes the others.
// Every byte of the new copy has thus been checked against its chunk's digest on its way in, and
// the local copy is read once. Memory grows with the list, never with the file.
class TLocalChunks {
public:
    explicit TLocalChunks(const TChunkList& list);

    // The share of the list's bytes that `local` seems to hold, from a few stretches spread over
    // it (a few percent of a large copy): 0 to 1. A copy too small to sample, or one that
    // cannot be read, gives 1: it is then read whole.
    double SampledShare(platform::TReadOnlyFile& local) const;

    // Cuts `local` with the list's parameters (a large file in parts side by side, one thread
    // each) and writes every chunk of the list it holds into `fd`. False when the local copy
    // cannot be read or `fd` written.
    bool Place(platform::TReadOnlyFile& local, int fd);

    // The chunks Place did not find, each once.
    std::vector<TChunkRef> Missing() const;

    // Writes into `fd` each chunk Place did not find, its bytes from `bytesOf` (which checks
    // them, nullopt when it cannot give them). Returns "" or why the copy is not whole.
    std::string Fill(int fd,
                     const std::function<std::optional<std::string>(const TChunkRef&)>& bytesOf);

private:
    struct TDistinct {
        TSha256 Sha256;
        std::uint32_t First = 0; // its places: order_[First, End)
        std::uint32_t End = 0;
    };
    struct TPart;

    const TDistinct* FindDistinct(const TSha256& sha256) const;
    // The distinct chunk of the list with these bytes; nullptr when none.
    const TDistinct* Lookup(std::string_view chunk) const;
    bool PlacePart(platform::TReadOnlyFile& local, int fd, TPart& part) const;

    const TChunkList& list_;
    std::vector<std::uint64_t> offsets_; // by place in the list: where the chunk goes
    std::vector<std::uint32_t> order_;   // places in the list, grouped by digest
    std::vector<TDistinct> distinct_;    // sorted by digest
    std::vector<bool> wantedSize_;       // by size: does any chunk of the list have it?
    std::vector<bool> placed_;           // by distinct chunk
};

} // namespace tsv
