#pragma once

#include "common/Sha256.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A module release's manifest, published beside its index as "<index path>.sums" and signed
// with minisign as "<index path>.sums.minisig": one line per server file of the release (the
// index itself, its obsolete-file list and every file the index names, as transferred: plain or
// ".zip"), "<sha256 hex> <size> <server path>". The path is the rest of the line, exactly as a
// client requests it ("/Tessivane/Vantora/files/bin/vantora.zip"). The signature's trusted
// comment names the release: "module=<name> version=<v> published=<unix time>
// expires=<unix time>", and " rollout=<percent>" when the release is meant for only that share
// of the installations (Rollout.h).
namespace tsv {

struct TManifestEntry {
    std::string Path; // server path
    std::int64_t Size = 0;
    TSha256 Sha256{};
};

struct TManifest {
    std::vector<TManifestEntry> Entries;
    // The entry of that server path (compared exactly); nullptr when the manifest has none.
    // Looked up in an index made at the first call after Entries changed in size, so a module
    // of many files is not searched once per file.
    const TManifestEntry* Find(std::string_view path) const;

private:
    mutable std::map<std::string, std::size_t, std::less<>> index_; // path -> position
};

// Lines ended by LF or CR LF (a final line break allowed, no empty line elsewhere). Nothing when
// a line is malformed (hash not 64 hex digits, size not plain decimal, empty path) or a path is
// listed twice: a manifest is taken whole or not at all.
std::optional<TManifest> ParseManifest(std::string_view text);

// The text a publisher writes, one line per entry in the given order, each ended by CR LF.
// Paths must not hold line breaks.
std::string ManifestText(const TManifest& manifest);

// What the signature's trusted comment says about the release.
struct TManifestComment {
    std::string Module;
    std::string Version;
    std::int64_t Published = 0; // seconds since 1970, UTC
    std::int64_t Expires = 0;
    int Rollout = 100; // percent of the installations the release is for (0 to 100)
};

// "module=... version=... published=... expires=..." and " rollout=..." when the share is below
// 100, so a full release reads as it always did. Module and version are written with "%",
// blanks, tabs and control characters as %XX, so a name with blanks stays one field.
std::string ManifestCommentText(const TManifestComment& comment);

// Reads the four fields and the optional share (in any order, each once; other fields are passed
// over, as updaters that came before the share pass it over). Nothing when one is missing or
// repeated, a time or the share is not plain decimal, the share is above 100, or an escape is
// broken.
std::optional<TManifestComment> ParseManifestComment(std::string_view text);

} // namespace tsv
