/*
 * POSIX file helpers for publishing: whole-file reads, writes flushed to disk, a staging area and
 * an exclusive lock. TStaging records (staged, target) pairs in the order they were staged, plus
 * committed_, how many of them Commit has renamed. Its destructor removes the staged files not yet
 * renamed, and removes the folders it created only when nothing at all was committed.
 */
#include "Files.h"

#include "ToolError.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsv::server {

namespace {

// Reads errno when called, so it must run before any call that can change errno; WriteAll builds
// its message before close for this reason.
std::string ErrnoText(const std::string& what, const fs::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// Takes over `fd`: it writes through short writes, retries after EINTR, and closes the descriptor
// on success and on a write error alike.
void WriteAll(int fd, std::string_view content, const fs::path& path) {
    while (!content.empty()) {
        const auto n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const auto message = ErrnoText("cannot write", path);
            ::close(fd);
            throw TToolError(message);
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    // fsync comes before close, so once this returns, the content is on the disk.
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        throw TToolError(ErrnoText("cannot write", path));
}

} // namespace

std::string ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw TToolError("cannot read " + path.string());
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw TToolError("cannot read " + path.string());
    return data;
}

// An error while checking existence counts as "does not exist".
std::optional<std::string> ReadFileIfExists(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec))
        return std::nullopt;
    return ReadWholeFile(path);
}

void WriteFileSynced(const fs::path& path, std::string_view content, mode_t mode) {
    // fchmod follows open because open's mode is reduced by the umask and applies only when the
    // file is created. fchmod sets the exact mode on a truncated existing file too.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        throw TToolError(ErrnoText("cannot create", path));
    ::fchmod(fd, mode);
    WriteAll(fd, content, path);
}

void WriteNewFile(const fs::path& path, std::string_view content, mode_t mode) {
    // O_EXCL makes the create fail with EEXIST when the path exists, so an existing file is never
    // overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST)
        throw TToolError(path.string() + " already exists; remove it first or choose another name");
    if (fd < 0)
        throw TToolError(ErrnoText("cannot create", path));
    ::fchmod(fd, mode);
    WriteAll(fd, content, path);
}

// After a Commit that failed part way, the files already renamed stay and only those from
// committed_ on are removed. Folders go deepest first, the reverse of their creation, and only
// when empty.
TStaging::~TStaging() {
    std::error_code ec;
    for (std::size_t i = committed_; i < files_.size(); ++i)
        fs::remove(files_[i].first, ec);
    if (committed_ == 0)
        for (auto it = createdFolders_.rbegin(); it != createdFolders_.rend(); ++it)
            if (fs::is_empty(*it, ec))
                fs::remove(*it, ec);
}

// Creates the parents first by recursion. A folder that another process created at the same moment
// counts as made, and the destructor removes it only if it is empty.
void TStaging::MakeFolders(const fs::path& folder) {
    std::error_code ec;
    if (folder.empty() || fs::is_directory(folder, ec))
        return;
    MakeFolders(folder.parent_path());
    if (!fs::create_directory(folder, ec) && !fs::is_directory(folder))
        throw TToolError("cannot create folder " + folder.string() + ": " + ec.message());
    createdFolders_.push_back(folder);
}

fs::path TStaging::Stage(const fs::path& target) {
    // Process id plus a counter shared by all TStaging objects keep names apart, e.g.
    // ".tsv-staged-4121-7-manifest".
    static std::atomic<unsigned> counter{0};
    MakeFolders(target.parent_path());
    auto staged =
        target.parent_path() / (".tsv-staged-" + std::to_string(::getpid()) + "-" +
                                std::to_string(counter++) + "-" + target.filename().string());
    files_.emplace_back(staged, target);
    return staged;
}

void TStaging::Drop(const fs::path& staged) {
    std::error_code ec;
    fs::remove(staged, ec);
    // The entry is taken out as well, so Commit will not try to rename the removed file.
    std::erase_if(files_, [&](const auto& f) { return f.first == staged; });
}

void TStaging::Commit() {
    // The staged files reach the disk before any live name points at them: after a crash the
    // index never names a file that is empty or cut short.
    if (committed_ < files_.size()) {
        // The descriptor only names the file system: syncfs flushes all of it, so one call covers
        // every staged file on it.
        const int fd = ::open(files_[committed_].first.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::syncfs(fd) != 0) {
            if (fd >= 0)
                ::close(fd);
            throw TToolError(ErrnoText("cannot flush", files_[committed_].first));
        }
        ::close(fd);
    }
    // A failed rename leaves committed_ at that file, so the destructor removes it and every file
    // staged after it.
    for (; committed_ < files_.size(); ++committed_) {
        const auto& [staged, target] = files_[committed_];
        if (::rename(staged.c_str(), target.c_str()) != 0)
            throw TToolError(ErrnoText("cannot move into place", target));
    }
}

TFileLock::TFileLock(const fs::path& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0)
        throw TToolError(ErrnoText("cannot open lock file", path));
    // LOCK_NB makes a second publish fail at once instead of waiting. The lock is released when
    // the destructor closes fd_.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
        throw TToolError("another publish into this tree is running (" + path.string() + ")");
    }
}

TFileLock::~TFileLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace tsv::server
