#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tsv::platform {

// Bytes copied so far, after each block.
using TCopyProgress = std::function<void(std::int64_t copied)>;
// Last touches on the finished copy (its time, say) before it replaces the target. Returns false
// with a message to give the copy up; the target then stays as it was.
using TCopyFinish = std::function<bool(const std::string& tempPath, std::string& error)>;

// Copies `source` over `target` so that no reader ever sees half a file: the bytes go to a
// temporary sibling of the target, which is flushed and then renamed over it (a program that
// maps the old file keeps the old one). A replaced file keeps its mode (and owner, where the
// process may set it); a new one gets 0644, or 0755 when it starts as an executable does (an
// ELF header or "#!"). Copying a file onto itself fails and leaves it untouched. On failure
// returns false with a message naming the file; nothing is left behind.
bool ReplaceFileWithCopy(const std::string& source, const std::string& target,
                         const TCopyProgress& progress, const TCopyFinish& finish,
                         std::string& error);

// A finished copy beside its target, waiting to be renamed over it.
struct TStagedFile {
    std::string TempPath;
    std::string Target;
};

// The first half of ReplaceFileWithCopy: the copy is made, given its mode, owner and finishing
// touches, and added to `staged`, but neither flushed nor renamed. Committing many copies at
// once costs one flush per file system instead of one per file.
// With `mayMoveSource` the source is moved instead of copied when it lies on the target's file
// system (the caller no longer needs it).
bool StageFileCopy(const std::string& source, const std::string& target,
                   const TCopyProgress& progress, const TCopyFinish& finish, std::string& error,
                   std::vector<TStagedFile>& staged, bool mayMoveSource = false);

// Flushes the staged copies to disk, then renames each over its target in order, so a crash
// leaves every target old or new and complete. Returns the targets that could not be replaced,
// with a message each; their copies are removed. `staged` is emptied.
std::vector<std::pair<std::string, std::string>>
CommitStagedFiles(std::vector<TStagedFile>& staged);

// Writes `content` as the whole file at `path` so that no reader ever sees half of it: a
// temporary sibling (a dot name, which folders such as cron's skip) is given `mode`, written,
// flushed and renamed over the path, and the rename is flushed too. A link at the path is
// replaced, not followed. Returns 0, or the errno of the step that failed (nothing is left
// behind then).
int WriteFileAtomically(const std::string& path, std::string_view content, unsigned mode);

} // namespace tsv::platform
