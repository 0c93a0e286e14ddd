#pragma once

#include "platform/FileResult.h"
#include "platform/StagedBatch.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tsv::platform {

// Copies `source` over `target` so that no reader ever sees half a file: a batch of one rooted
// at the target's folder, staged and committed at once (a program that maps the old file keeps
// the old one). On failure the target is untouched and nothing is left behind.
TFileResult ReplaceFileWithCopy(const std::string& source, const std::string& target,
                                const TCopyProgress& progress, const TCopyFinish& finish);
// The same with the failure's message in `error`, for callers that take it that way.
bool ReplaceFileWithCopy(const std::string& source, const std::string& target,
                         const TCopyProgress& progress, const TCopyFinish& finish,
                         std::string& error);

// The record beside a staged copy whose download a later run may go on with: the copy's name
// followed by this.
inline constexpr std::string_view kPartialRecordSuffix = ".partial";

// A staged copy found beneath a root.
struct TStagedLeftover {
    std::string Folder; // relative to the root ("/" separators); empty: the root itself
    std::string Name;   // the copy's name in it
    std::string Target; // the name of the file it was to replace, in the same folder
    std::int64_t Size = 0;
    std::int64_t AgeSeconds = 0;       // since its record (else the copy) was last written
    std::optional<std::string> Record; // its record (at most 4 KiB), when it has one
};
// True to leave a staged copy and its record where they are.
using TKeepLeftover = std::function<bool(const TStagedLeftover&)>;

// Removes the staged copies (".<name>.tsv-XXXXXX", regular files of this user) that a run
// killed before its commit left anywhere beneath `root`, with their records, except those
// `keep` wants; records without their copy go too. Links are not followed. Returns how many
// copies went.
int RemoveStaleStagedCopies(const std::string& root, const TKeepLeftover& keep = {});

// Writes `content` as the whole file at `path` so that no reader ever sees half of it: a
// temporary sibling (a dot name, which folders such as cron's skip) is given `mode`, written,
// flushed and renamed over the path, and the rename is flushed too. A link at the path is
// replaced, not followed. A failure (Target, with the system's error number) leaves nothing
// behind.
TFileResult WriteFileAtomically(const std::string& path, std::string_view content, unsigned mode);

} // namespace tsv::platform
