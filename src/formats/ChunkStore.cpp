/*
 * Maps a chunk's digest to its path in the store and a store file's name back to its digest,
 * taking only the spelling ChunkStorePath writes.
 */
#include "formats/ChunkStore.h"

namespace tsv {

std::string ChunkStorePath(const TSha256& sha256) {
    const std::string hex = Sha256Hex(sha256);
    // The first two hex digits name the subfolder.
    return std::string(kChunkStoreFolder) + hex.substr(0, 2) + "/" + hex +
           std::string(kChunkSuffix);
}

std::optional<TSha256> ChunkNameDigest(std::string_view fileName) {
    if (!fileName.ends_with(kChunkSuffix))
        return std::nullopt;
    const std::string_view hex = fileName.substr(0, fileName.size() - kChunkSuffix.size());
    const auto digest = ParseSha256Hex(hex);
    // One spelling per chunk: the one the tool writes.
    if (!digest || Sha256Hex(*digest) != hex)
        return std::nullopt;
    return digest;
}

} // namespace tsv
