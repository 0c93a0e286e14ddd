#pragma once

#include "common/Minisign.h"
#include "formats/Manifest.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// How the tool signs module releases: the manifest beside each index and the modules list.
namespace tsv::server {

inline constexpr int kDefaultExpiresDays = 60;
inline constexpr int kMaxExpiresDays = 3650;

// A signature file's text for `content` (prehashed), checked against the key's public half
// before it is written anywhere: a damaged key would otherwise only show on the clients.
std::string SignContent(const minisign::TSecretKey& key, std::string_view content,
                        const std::string& trustedComment);

// The publication time of a new release of a module: now, but later than the release whose
// manifest signature lies at `previousSignature` (when there is one), so that a client holding
// the newer release refuses the older one as a replay even when both came within one second or
// the clock went back.
std::int64_t NextPublished(const std::filesystem::path& previousSignature, std::int64_t now);

// `now` + days, in seconds.
std::int64_t ExpiryAfter(std::int64_t now, int days);

// An entry for a server file: its size and SHA-256 read from `file`; TToolError when it cannot
// be read.
TManifestEntry EntryForFile(std::string serverPath, const std::filesystem::path& file);
TManifestEntry EntryForBytes(std::string serverPath, std::string_view bytes);

// True when `path` lies inside `folder` (after resolving links of what exists).
bool IsInside(const std::filesystem::path& path, const std::filesystem::path& folder);

} // namespace tsv::server
