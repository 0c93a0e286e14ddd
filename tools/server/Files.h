#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tsv::server {

namespace fs = std::filesystem;

// The whole file; TToolError when it cannot be read.
std::string ReadWholeFile(const fs::path& path);
// nullopt when the file does not exist; TToolError when it exists but cannot be read.
std::optional<std::string> ReadFileIfExists(const fs::path& path);

// Writes `content` to `path` (created or truncated) with `mode`, and flushes it to disk.
void WriteFileSynced(const fs::path& path, std::string_view content, mode_t mode = 0644);
// Creates `path` with `mode`; refuses to replace an existing file.
void WriteNewFile(const fs::path& path, std::string_view content, mode_t mode);

// Files written beside their final names and renamed into place together. Whatever has not been
// committed when the object goes away is removed, and so are the folders it created that are
// still empty, so a failed publish leaves the tree as it was.
class TStaging {
public:
    TStaging() = default;
    TStaging(const TStaging&) = delete;
    TStaging& operator=(const TStaging&) = delete;
    ~TStaging();

    // Creates the folder of `target` when missing and returns a hidden sibling name to write.
    fs::path Stage(const fs::path& target);
    // The staged file that will become `target`; TToolError when none is staged.
    fs::path StagedFor(const fs::path& target) const;
    // Removes a staged file that is not wanted after all.
    void Drop(const fs::path& staged);
    // Renames every staged file onto its target, in the order they were staged.
    void Commit();

private:
    void MakeFolders(const fs::path& folder);

    std::vector<std::pair<fs::path, fs::path>> files_; // staged, target
    std::vector<fs::path> createdFolders_;
    std::size_t committed_ = 0;
};

// Holds an exclusive lock on `path` (created when missing) for the object's lifetime, so that
// two publishes into one tree do not interleave.
class TFileLock {
public:
    explicit TFileLock(const fs::path& path);
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace tsv::server
