#pragma once

#include "common/Sha256.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A release's delta index, published beside the module's index as "<index path>.chunks": which
// files of the release have a chunk list (ChunkList.h) and where it lies in the chunk store.
// Text in the index's encoding, lines ended by CR LF:
//
//   delta;1;<SHA-256 of the index file>
//   <Nazwa>;<file size>;<list SHA-256>;<list size>;<list stored size>     one line per file
//
// The first line binds it to the one index it was published with: an updater that read another
// index (a cache that kept one of the two) does not use it. Nazwa is the index entry's name;
// the file size its unpacked size. The list lies in the chunk store under its SHA-256 (of its
// text), zstd-compressed into `list stored size` bytes.
namespace tsv {

inline constexpr std::string_view kDeltaIndexSuffix = ".chunks";

struct TDeltaEntry {
    std::string Nazwa;
    std::uint64_t FileSize = 0;
    TSha256 ListSha256{};
    std::uint64_t ListSize = 0;
    std::uint64_t ListStoredSize = 0;
};

struct TDeltaIndex {
    TSha256 IndexSha256{};
    std::vector<TDeltaEntry> Entries;

    // The entry named exactly `nazwa`; nullptr when none is.
    const TDeltaEntry* Find(std::string_view nazwa) const;
};

std::string DeltaIndexText(const TDeltaIndex& index);

// Lines ended by LF or CR LF, a final line break allowed, no empty line elsewhere. Nothing for a
// header other than version 1, an entry that is not five fields (an empty name, sizes in plain
// decimal, 64 hex digits), a list of 0 bytes or a name listed twice: taken whole or not at all.
std::optional<TDeltaIndex> ParseDeltaIndex(std::string_view text);

} // namespace tsv
