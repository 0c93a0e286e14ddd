#pragma once

#include "common/Sha256.h"
#include "formats/ChunkList.h"
#include "platform/ReadOnlyFile.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tsv {

// The chunks of a list that a local copy already holds: cut the same way, each found by its
// SHA-256. Memory grows with the list, never with the file.
class TLocalChunks {
public:
    explicit TLocalChunks(const TChunkList& list);

    // Cuts `local` from its start with the list's parameters and notes where each wanted chunk
    // first lies. False when the file cannot be read.
    bool Find(platform::TReadOnlyFile& local);

    // Where the chunk lies in the local copy; nullopt when it does not.
    std::optional<std::int64_t> OffsetOf(const TSha256& sha256) const;
    // Bytes of the list found locally (each chunk counted where it appears in the list).
    std::uint64_t FoundBytes() const { return foundBytes_; }

private:
    const TChunkList& list_;
    // Each distinct chunk of the list, sorted by digest, with its local offset (-1: none yet).
    std::vector<std::pair<TSha256, std::int64_t>> wanted_;
    std::vector<bool> wantedSize_; // by size: does any chunk of the list have it?
    std::uint64_t foundBytes_ = 0;
};

} // namespace tsv
