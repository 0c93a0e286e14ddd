#pragma once

#include "ServerFiles.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace tsv::server {

enum class TPackMode { Auto, All, None };

// Files of at least this many bytes get a chunk list unless --delta-min says otherwise: below
// it a whole download costs little more than a list.
inline constexpr std::uint64_t kDefaultDeltaMin = 1024 * 1024;

struct TPublishOptions {
    std::filesystem::path Root; // the served tree
    std::string Module;
    std::string Version;
    std::filesystem::path From; // the release folder
    // Unset: the module's current line of the modules list, else the defaults
    // tree::DefaultIndexPath and tree::DefaultSourceDirectory and no program.
    std::optional<std::string> IndexPath;
    std::optional<std::string> SourceDir;
    std::optional<std::string> Program;
    TPackMode Pack = TPackMode::Auto;
    TListEncoding Encoding = TListEncoding::Cp1250;
    // Signs the release: its manifest "<index>.sums" with "<index>.sums.minisig" and the modules
    // list's "Tessivane/ModulesList.tsm.minisig". A tree that is signed cannot be published
    // into without the key.
    std::optional<std::filesystem::path> SecretKey;
    int ExpiresDays = 60; // of the manifest's signature
    // Percent of the installations the release is for (1 to 100), signed with it; below 100
    // only with SecretKey.
    int Rollout = 100;
    // Files of at least this many bytes get a chunk list in the delta index "<index>.chunks",
    // their chunks in the tree's chunk store (block-level updates); unset: none.
    std::optional<std::uint64_t> DeltaMin = kDefaultDeltaMin;
};

struct TPublishSummary {
    int Files = 0;
    int Packed = 0;
    int Obsolete = 0;
    int Delta = 0;                // files with a chunk list
    std::uint64_t NewChunks = 0;  // chunks (and lists) the store did not hold yet
    std::uint64_t ChunkBytes = 0; // what they take there
    std::int64_t Expires = 0;     // of a signed release's manifest (seconds since 1970); else 0
};

// Publishes one module's release into the tree. Every file is written beside its live name and
// renamed into place: the component files first, then the chunks and chunk lists the store
// lacks, the obsolete list, the delta index, the manifest and its signature, the index, the
// modules list's signature and the list, so a client sees the new index only when every file it
// names is there, and a signature before what it covers. Nothing is changed when a check fails.
// TUsageError for bad options, TToolError for other failures.
TPublishSummary Publish(const TPublishOptions& options, std::ostream& progress);

// Where a server path ("/a/b", "/" separators) lies under `root`; TUsageError when it would
// leave the tree.
std::filesystem::path TreePath(const std::filesystem::path& root, std::string_view serverPath);

} // namespace tsv::server
