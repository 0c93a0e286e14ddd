#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace tsv::server {

// Packs `source` into a new ZIP archive at `zipPath` as its only entry, named `entryName`
// (UTF-8, flagged as such when not plain ASCII), deflated, with the Unix mode `mode` and the
// modification time `mtime` stored. Returns the archive's size in bytes; TToolError on failure.
std::uint64_t ZipOneFile(const std::filesystem::path& source, const std::filesystem::path& zipPath,
                         const std::string& entryName, mode_t mode, std::time_t mtime);

} // namespace tsv::server
