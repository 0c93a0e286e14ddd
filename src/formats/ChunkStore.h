#pragma once

#include "common/Sha256.h"

#include <optional>
#include <string>
#include <string_view>

// The chunk store of block-level updates: one folder of the tree for every module and release,
// where each chunk (and each chunk list) lies once, zstd-compressed, named by the SHA-256 of its
// bytes: "Tessivane/chunks/<first two hex digits>/<64 hex digits>.zst". A name never changes
// its content, so a cache may keep these files for ever, and every one proves itself.
namespace tsv {

// Relative to the tree's root, as the modules list's path is.
inline constexpr std::string_view kChunkStoreFolder = "Tessivane/chunks/";
inline constexpr std::string_view kChunkSuffix = ".zst";

// kChunkStoreFolder + "ab/" + hex + ".zst".
std::string ChunkStorePath(const TSha256& sha256);

// The digest a store file's name (without its folders) stands for; nothing for a name that is
// not 64 lower-case hex digits and ".zst".
std::optional<TSha256> ChunkNameDigest(std::string_view fileName);

} // namespace tsv
