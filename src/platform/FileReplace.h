#pragma once

#include "platform/FileResult.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tsv::platform {

// Bytes copied so far, after each block.
using TCopyProgress = std::function<void(std::int64_t copied)>;
// Last touches on the finished copy (its time, say) before it replaces the target. Returns false
// with a message to give the copy up; the target then stays as it was.
using TCopyFinish = std::function<bool(const std::string& tempPath, std::string& error)>;

// Copies made beside their targets and put in place together: committing many copies at once
// costs one flush per file system instead of one per file. Copies still staged when the batch
// goes (after a failure or an exception on the way) are removed, so no temporary file is left
// beside the targets and every target keeps its old content.
class TStagedBatch {
public:
    TStagedBatch() = default;
    ~TStagedBatch();
    TStagedBatch(const TStagedBatch&) = delete;
    TStagedBatch& operator=(const TStagedBatch&) = delete;
    TStagedBatch(TStagedBatch&& other) noexcept;
    TStagedBatch& operator=(TStagedBatch&& other) noexcept;

    // Copies `source` to a temporary sibling of `target` and gives the copy the mode (and owner,
    // where the process may set it) of the file it will replace; a new one gets 0644, or 0755
    // when it starts as an executable does (an ELF header or "#!"). `finish` then has its say.
    // The copy is neither flushed nor renamed yet. Copying a file onto itself is Refused. On
    // failure nothing is left behind and the batch is unchanged.
    // With `mayMoveSource` the source is moved instead of copied when it lies on the target's
    // file system (the caller no longer needs it).
    TFileResult Stage(const std::string& source, const std::string& target,
                      const TCopyProgress& progress, const TCopyFinish& finish,
                      bool mayMoveSource = false);

    // Flushes the staged copies to disk, then renames each over its target in the order staged,
    // so a crash leaves every target old or new and complete. Returns one Target failure per
    // target that could not be replaced (its copy is removed, the others still go in place).
    // The batch is empty afterwards.
    std::vector<TFileResult> Commit();

    std::size_t Size() const { return files_.size(); }
    bool Empty() const { return files_.empty(); }

private:
    struct TStagedFile {
        std::string TempPath;
        std::string Target;
    };

    void RemoveAll() noexcept;

    std::vector<TStagedFile> files_;
};

// Copies `source` over `target` so that no reader ever sees half a file: a batch of one, staged
// and committed at once (a program that maps the old file keeps the old one). On failure the
// target is untouched and nothing is left behind.
TFileResult ReplaceFileWithCopy(const std::string& source, const std::string& target,
                                const TCopyProgress& progress, const TCopyFinish& finish);
// The same with the failure's message in `error`, for callers that take it that way.
bool ReplaceFileWithCopy(const std::string& source, const std::string& target,
                         const TCopyProgress& progress, const TCopyFinish& finish,
                         std::string& error);

// Writes `content` as the whole file at `path` so that no reader ever sees half of it: a
// temporary sibling (a dot name, which folders such as cron's skip) is given `mode`, written,
// flushed and renamed over the path, and the rename is flushed too. A link at the path is
// replaced, not followed. Returns 0, or the errno of the step that failed (nothing is left
// behind then).
int WriteFileAtomically(const std::string& path, std::string_view content, unsigned mode);

} // namespace tsv::platform
