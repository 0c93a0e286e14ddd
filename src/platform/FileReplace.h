#pragma once

#include "platform/FileResult.h"
#include "platform/StagedBatch.h"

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

// Removes the staged copies (".<name>.tsv-XXXXXX", regular files of this user) that a run
// killed before its commit left anywhere beneath `root`; links are not followed. Returns how
// many went.
int RemoveStaleStagedCopies(const std::string& root);

// Writes `content` as the whole file at `path` so that no reader ever sees half of it: a
// temporary sibling (a dot name, which folders such as cron's skip) is given `mode`, written,
// flushed and renamed over the path, and the rename is flushed too. A link at the path is
// replaced, not followed. A failure (Target, with the system's error number) leaves nothing
// behind.
TFileResult WriteFileAtomically(const std::string& path, std::string_view content, unsigned mode);

} // namespace tsv::platform
