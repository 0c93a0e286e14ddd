#pragma once

#include "Files.h"
#include "common/Sha256.h"
#include "common/Zstd.h"
#include "formats/DeltaIndex.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace tsv::server {

// Puts release files into the tree's chunk store (ChunkStore.h) through a publish's staging:
// every chunk the store lacks and each file's chunk list, staged so that they are renamed into
// place before everything staged after them (the delta index, the manifest, the index) and
// removed when the publish fails. A chunk already in the store is kept when it still holds what
// its name says, and written anew otherwise.
class TChunkStoreWriter {
public:
    TChunkStoreWriter(const std::filesystem::path& root, TStaging& staging);

    // Cuts `source`, which must hold `size` bytes, and returns the delta index's entry for it
    // under `nazwa`. TToolError when the file cannot be read or changed meanwhile.
    TDeltaEntry AddFile(const std::string& nazwa, const std::filesystem::path& source,
                        std::uint64_t size);

    std::uint64_t Chunks() const { return chunks_; }       // of every file added
    std::uint64_t NewChunks() const { return newChunks_; } // written by this publish
    std::uint64_t NewBytes() const { return newBytes_; }   // stored by this publish

private:
    // Stores `bytes` under `sha256` unless the store holds them; returns the stored size.
    std::uint32_t Store(const TSha256& sha256, std::string_view bytes);

    std::filesystem::path root_;
    TStaging& staging_;
    TZstdCompressor compressor_;
    std::map<TSha256, std::uint32_t> known_; // stored sizes of the chunks seen in this publish
    std::uint64_t chunks_ = 0;
    std::uint64_t newChunks_ = 0;
    std::uint64_t newBytes_ = 0;
};

} // namespace tsv::server
