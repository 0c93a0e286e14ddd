#pragma once

#include "common/Minisign.h"
#include "formats/Manifest.h"

#include <cstdint>
#include <filesystem>
#include <ostream>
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

// How far ahead of the clock a publication time may be signed: enough for releases published
// within one second, or a clock stepped back a little, to follow each other in order.
inline constexpr std::int64_t kMaxPublishedAhead = 5 * 60;

// The publication time of a new release of a module: now, but later than the release whose
// manifest lies at `previousManifest` (when there is one), so that a client holding the newer
// release refuses the older one as a replay even when both came within one second or the clock
// went back. The previous time counts only when its signature verifies with `makerKey` (anyone
// who can write the tree could otherwise make the maker sign a time in the far future, after
// which every installation would refuse each normal release as older), and never beyond
// kMaxPublishedAhead: a previous time that is not taken is explained on `progress`.
std::int64_t NextPublished(const std::filesystem::path& previousManifest,
                           const minisign::TPublicKey& makerKey, std::int64_t now,
                           std::ostream& progress);

// `now` + days, in seconds.
std::int64_t ExpiryAfter(std::int64_t now, int days);

// An entry for a server file: its size and SHA-256 read from `file`; TToolError when it cannot
// be read.
TManifestEntry EntryForFile(std::string serverPath, const std::filesystem::path& file);
TManifestEntry EntryForBytes(std::string serverPath, std::string_view bytes);

// True when `path` lies inside `folder` (after resolving links of what exists).
bool IsInside(const std::filesystem::path& path, const std::filesystem::path& folder);

} // namespace tsv::server
