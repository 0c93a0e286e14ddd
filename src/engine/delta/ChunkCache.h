#pragma once

#include "engine/EngineScope.h"
#include "formats/ChunkList.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tsv {

// The chunks one run has fetched from the chunk store, kept as the store holds them
// ("<folder><hex>.zst", the folder in the run's temporary folder) until the run ends: a chunk
// that several files, modules or releases share is fetched once. A kept chunk counts only once
// it proves itself: its bytes decompress to its size and have its digest.
class TChunkCache {
public:
    // `folder` ends in "/"; it is made when missing. The chunks in it (fetched by earlier
    // modules of the run) are held.
    explicit TChunkCache(std::string folder);

    bool Has(const TSha256& sha256) const;
    std::string PathOf(const TSha256& sha256) const;

    // The chunk's bytes. nullopt when it was not fetched or does not prove itself (its file is
    // then removed: a broken chunk is never used twice).
    std::optional<std::string> Read(const TChunkRef& chunk);

    // Fetches the chunks not held yet from the update server (HTTP: up to `window` at a time),
    // each of exactly its stored size. `work` gets the bytes received so far. False at the
    // first one that fails; what arrived before is kept.
    bool Fetch(TEngineScope& scope, const std::vector<TChunkRef>& chunks, int window,
               const std::function<void(std::int64_t)>& work);

private:
    bool FetchOneByOne(TEngineScope& scope, const std::vector<const TChunkRef*>& chunks,
                       const std::function<void(std::int64_t)>& work);
    bool FetchSideBySide(TEngineScope& scope, const std::vector<const TChunkRef*>& chunks,
                         int window, const std::function<void(std::int64_t)>& work);

    std::string folder_;
    // The chunks in the folder, known without a look at it for each (a list has thousands).
    std::set<TSha256> held_;
};

// Where a store file lies on the update server over HTTP (after the host) and over FTP.
std::string ChunkServerPath(const TSha256& sha256, bool http);

} // namespace tsv
