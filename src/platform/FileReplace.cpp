#include "platform/FileReplace.h"

#include "platform/Files.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tsv::platform {
namespace {

constexpr std::size_t kBlock = 256 * 1024;

// A mkostemp pattern beside `target`: a dot name, which readers of a folder (cron among them)
// skip while it is being written.
std::string TempSiblingPattern(const std::string& target) {
    const auto slash = target.rfind('/');
    const auto name = slash == std::string::npos ? 0 : slash + 1;
    return target.substr(0, name) + "." + target.substr(name) + ".tsv-XXXXXX";
}

bool LooksExecutable(std::string_view head) {
    return head.starts_with("\x7F"
                            "ELF") ||
           head.starts_with("#!");
}

// Removes the file when it goes, unless it was kept.
class TRemoveUnlessKept {
public:
    explicit TRemoveUnlessKept(const std::string& path) : path_(path) {}
    ~TRemoveUnlessKept() {
        if (!kept_)
            ::unlink(path_.c_str());
    }
    TRemoveUnlessKept(const TRemoveUnlessKept&) = delete;
    TRemoveUnlessKept& operator=(const TRemoveUnlessKept&) = delete;
    void Keep() { kept_ = true; }

private:
    const std::string& path_;
    bool kept_ = false;
};

// Brings a staged copy's bytes to the disk. A lone copy is flushed by itself; in a batch the
// first copy on each file system flushes that whole file system, and with it every copy staged
// there before the batch is committed.
bool Flush(const std::string& tempPath, bool alone, std::vector<dev_t>& flushed) {
    const TUniqueFd fd(::open(tempPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid())
        return false;
    if (alone)
        return ::fdatasync(fd.Get()) == 0;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return false;
    if (std::find(flushed.begin(), flushed.end(), st.st_dev) != flushed.end())
        return true;
    if (::syncfs(fd.Get()) != 0)
        return false;
    flushed.push_back(st.st_dev);
    return true;
}

} // namespace

TStagedBatch::~TStagedBatch() {
    RemoveAll();
}

TStagedBatch::TStagedBatch(TStagedBatch&& other) noexcept
    : files_(std::exchange(other.files_, {})) {}

TStagedBatch& TStagedBatch::operator=(TStagedBatch&& other) noexcept {
    if (this != &other) {
        RemoveAll();
        files_ = std::exchange(other.files_, {});
    }
    return *this;
}

void TStagedBatch::RemoveAll() noexcept {
    for (const auto& file : files_)
        ::unlink(file.TempPath.c_str());
    files_.clear();
}

TFileResult TStagedBatch::Stage(const std::string& source, const std::string& target,
                                const TCopyProgress& progress, const TCopyFinish& finish,
                                bool mayMoveSource) {
    const TUniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat src {};
    if (!in.Valid() || ::fstat(in.Get(), &src) != 0)
        return TFileResult::FromErrno(TFileFailure::Source, source, errno);
    if (!S_ISREG(src.st_mode))
        return TFileResult::Error(TFileFailure::Source, source, source + ": not a regular file");
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && old.st_dev == src.st_dev && old.st_ino == src.st_ino)
        return TFileResult::Error(TFileFailure::Refused, target,
                                  target + ": a file cannot be copied onto itself");

    std::string tempPath = TempSiblingPattern(target);
    TUniqueFd out(::mkostemp(tempPath.data(), O_CLOEXEC));
    if (!out.Valid())
        return TFileResult::FromErrno(TFileFailure::Target, target, errno);
    // Until the copy joins the batch, any way out (an exception from a callback too) removes it.
    TRemoveUnlessKept temp(tempPath);

    std::string head;
    std::int64_t copied = 0;
    // A source the caller gives up is moved into place when it lies on the same file system:
    // no second copy of the bytes to write and flush.
    const bool moved = mayMoveSource && ::rename(source.c_str(), tempPath.c_str()) == 0;
    if (moved) {
        out.Reset(::open(tempPath.c_str(), O_RDONLY | O_CLOEXEC));
        if (!out.Valid())
            return TFileResult::FromErrno(TFileFailure::Target, target, errno);
        char first[4];
        const ssize_t n = ::pread(in.Get(), first, sizeof first, 0);
        if (n > 0)
            head.assign(first, static_cast<std::size_t>(n));
        copied = src.st_size;
        if (progress)
            progress(copied);
    }
    std::vector<char> buf(moved ? 0 : kBlock);
    while (!moved) {
        const ssize_t n = ::read(in.Get(), buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return TFileResult::FromErrno(TFileFailure::Source, source, errno);
        }
        if (n == 0)
            break;
        if (head.size() < 4)
            head.append(buf.data(), std::min<std::size_t>(static_cast<std::size_t>(n), 4));
        if (!WriteAll(out.Get(), buf.data(), static_cast<std::size_t>(n)))
            return TFileResult::FromErrno(TFileFailure::Target, target, errno);
        copied += n;
        if (progress)
            progress(copied);
    }

    const mode_t mode = replacing ? (old.st_mode & 07777) : (LooksExecutable(head) ? 0755 : 0644);
    if (::fchmod(out.Get(), mode) != 0)
        return TFileResult::FromErrno(TFileFailure::Target, target, errno);
    if (replacing && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        // Only a privileged updater can give the file back to its owner; others keep theirs.
        if (::fchown(out.Get(), old.st_uid, old.st_gid) == 0)
            ::fchmod(out.Get(), mode); // chown clears set-id bits
    }
    if (!out.Close())
        return TFileResult::FromErrno(TFileFailure::Target, target, errno);
    if (std::string error; finish && !finish(tempPath, error))
        return TFileResult::Error(TFileFailure::Target, target, std::move(error));
    files_.push_back({tempPath, target});
    temp.Keep();
    return TFileResult::Success();
}

std::vector<TFileResult> TStagedBatch::Commit() {
    std::vector<TFileResult> failed;
    std::vector<dev_t> flushed;
    for (const auto& file : files_) {
        if (Flush(file.TempPath, files_.size() == 1, flushed) &&
            ::rename(file.TempPath.c_str(), file.Target.c_str()) == 0)
            continue;
        failed.push_back(TFileResult::FromErrno(TFileFailure::Target, file.Target, errno));
        ::unlink(file.TempPath.c_str());
    }
    files_.clear();
    return failed;
}

TFileResult ReplaceFileWithCopy(const std::string& source, const std::string& target,
                                const TCopyProgress& progress, const TCopyFinish& finish) {
    TStagedBatch batch;
    if (TFileResult staged = batch.Stage(source, target, progress, finish); !staged.Ok())
        return staged;
    auto failed = batch.Commit();
    return failed.empty() ? TFileResult::Success() : std::move(failed.front());
}

bool ReplaceFileWithCopy(const std::string& source, const std::string& target,
                         const TCopyProgress& progress, const TCopyFinish& finish,
                         std::string& error) {
    TFileResult result = ReplaceFileWithCopy(source, target, progress, finish);
    if (result.Ok())
        return true;
    error = std::move(result.Message);
    return false;
}

int WriteFileAtomically(const std::string& path, std::string_view content, unsigned mode) {
    std::string temp = TempSiblingPattern(path);
    TUniqueFd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (!out.Valid())
        return errno;
    // fchmod, not the umask: the mode is part of what the caller asked for.
    if (::fchmod(out.Get(), static_cast<mode_t>(mode)) != 0 ||
        !WriteAll(out.Get(), content.data(), content.size()) || ::fdatasync(out.Get()) != 0 ||
        !out.Close() || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno != 0 ? errno : EIO;
        ::unlink(temp.c_str());
        return err;
    }
    // Without this the rename may not survive a crash, leaving the old file or none.
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const TUniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid())
        ::fsync(dir.Get());
    return 0;
}

} // namespace tsv::platform
