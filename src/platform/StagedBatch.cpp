#include "platform/StagedBatch.h"

#include "platform/Beneath.h"
#include "platform/Descriptor.h"
#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tsv::platform {
namespace {

constexpr std::size_t kBlock = 256 * 1024;
constexpr std::string_view kStagedMark = ".tsv-";
constexpr std::size_t kStagedSuffix = 6;

bool LooksExecutable(std::string_view head) {
    return head.starts_with("\x7F"
                            "ELF") ||
           head.starts_with("#!");
}

// ".<name>.tsv-XXXXXX": hidden beside the target, and recognisable as ours when a killed run
// leaves it.
std::string StagedName(std::string_view name) {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937_64 generator{std::random_device{}()};
    std::string staged = "." + std::string(name) + std::string(kStagedMark);
    for (std::size_t i = 0; i < kStagedSuffix; ++i)
        staged += kChars[generator() % (sizeof kChars - 1)];
    return staged;
}

// The staged copy in `dir`, removed when it goes unless it was kept.
class TStagedCopy {
public:
    TStagedCopy(int dir, std::string name) : dir_(dir), name_(std::move(name)) {}
    ~TStagedCopy() {
        if (!kept_ && !name_.empty())
            ::unlinkat(dir_, name_.c_str(), 0);
    }
    TStagedCopy(const TStagedCopy&) = delete;
    TStagedCopy& operator=(const TStagedCopy&) = delete;
    const std::string& Name() const { return name_; }
    void Keep() { kept_ = true; }
    void Forget() { name_.clear(); }

private:
    int dir_;
    std::string name_;
    bool kept_ = false;
};

// Creates a fresh staged copy of `name` in `dir`; never opens what stands there already.
TUniqueFd CreateStaged(int dir, std::string_view name, std::string& stagedName,
                       int access = O_WRONLY) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        stagedName = StagedName(name);
        TUniqueFd fd(::openat(dir, stagedName.c_str(),
                              access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.Valid() || errno != EEXIST)
            return fd;
    }
    return {};
}

// Moves `source` (described by `st`, from its open descriptor) into `dir` as a fresh staged copy.
// False when it cannot be moved (another file system, a file shared by another name or user): the
// caller copies instead.
bool MoveStaged(const std::string& source, const struct stat& st, int dir, std::string_view name,
                std::string& stagedName) {
    // A file someone else made or that has another name must not become a module's file as it
    // is: it would keep its owner or change with that other name.
    if (st.st_uid != ::geteuid() || st.st_nlink != 1)
        return false;
    stagedName = StagedName(name);
    if (::renameat2(AT_FDCWD, source.c_str(), dir, stagedName.c_str(), RENAME_NOREPLACE) != 0)
        return false;
    // The name moved must still be the file that was checked.
    struct stat moved {};
    if (::fstatat(dir, stagedName.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 &&
        moved.st_dev == st.st_dev && moved.st_ino == st.st_ino)
        return true;
    ::renameat(dir, stagedName.c_str(), AT_FDCWD, source.c_str());
    return false;
}

// Writes all of `in` to `out`, reporting progress; the first bytes go to `head`.
TFileResult CopyBytes(int in, int out, const std::string& source, const std::string& target,
                      const TCopyProgress& progress, std::string& head, std::int64_t& copied) {
    std::vector<char> buf(kBlock);
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return TFileResult::FromErrno(TFileFailure::Source, source, errno);
        }
        if (n == 0)
            return TFileResult::Success();
        if (head.size() < 4)
            head.append(buf.data(), std::min<std::size_t>(static_cast<std::size_t>(n), 4));
        if (!WriteAll(out, buf.data(), static_cast<std::size_t>(n)))
            return TFileResult::FromErrno(TFileFailure::Target, target, errno);
        copied += n;
        if (progress)
            progress(copied);
    }
}

// Brings a staged copy's bytes to the disk. A lone copy is flushed by itself; in a batch the
// first copy on each file system flushes that whole file system, and with it every copy staged
// there before the batch is committed.
bool Flush(int dir, const std::string& stagedName, dev_t device, bool alone,
           std::vector<dev_t>& flushed) {
    // One flush per file system: a copy on one already flushed is not opened again.
    if (!alone && std::find(flushed.begin(), flushed.end(), device) != flushed.end())
        return true;
    const TUniqueFd fd(::openat(dir, stagedName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid())
        return false;
    if (alone)
        return ::fdatasync(fd.Get()) == 0;
    if (::syncfs(fd.Get()) != 0)
        return false;
    flushed.push_back(device);
    return true;
}

std::string Joined(std::string_view folder, std::string_view name) {
    return folder.empty() ? std::string(name) : std::string(folder) + "/" + std::string(name);
}

// The folder of `target` beneath the root, never through a link leading out.
TFileResult OpenTargetFolder(int rootFd, const std::string& root, std::string_view folder,
                             const std::string& target, TUniqueFd& dir) {
    if (rootFd < 0)
        return TFileResult::FromErrno(TFileFailure::Target, root, ENOENT);
    dir = OpenBeneath(rootFd, folder, O_PATH | O_DIRECTORY);
    if (dir.Valid())
        return TFileResult::Success();
    const int err = errno;
    if (err == EXDEV || err == ELOOP || err == ENOTDIR)
        return TFileResult::Error(TFileFailure::Target, target,
                                  target + ": its folder leads out of " + root);
    return TFileResult::FromErrno(TFileFailure::Target, target, err);
}

// Where a copy of root + `relative` goes: its folder, its name there and what lies at that name
// now (the entry itself, never what a link there points to). A folder there is refused.
struct TTargetSpot {
    TUniqueFd Dir;
    std::string Folder;
    std::string Name;
    struct stat Old {};
    bool Replacing = false; // a regular file is there
};

TFileResult FindTarget(int rootFd, const std::string& root, std::string_view relative,
                       const std::string& target, TTargetSpot& spot) {
    const auto [folder, name] = SplitLastPart(relative);
    if (TFileResult opened = OpenTargetFolder(rootFd, root, folder, target, spot.Dir); !opened.Ok())
        return opened;
    spot.Folder = std::string(folder);
    spot.Name = std::string(name);
    const bool exists =
        ::fstatat(spot.Dir.Get(), spot.Name.c_str(), &spot.Old, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISDIR(spot.Old.st_mode))
        return TFileResult::Error(TFileFailure::Target, target, target + ": a folder");
    spot.Replacing = exists && S_ISREG(spot.Old.st_mode);
    return TFileResult::Success();
}

// The permission bits a copy gets: a replaced regular file's, else by the copy's first bytes.
// Never a set-id or sticky bit: a module file must not become a way to another user's rights.
mode_t CopyMode(bool replacing, mode_t old, std::string_view head) {
    return replacing ? (old & 0777) : (LooksExecutable(head) ? 0755 : 0644);
}

} // namespace

bool IsStagedCopyName(std::string_view name) {
    const std::size_t tail = kStagedMark.size() + kStagedSuffix;
    if (name.size() < 2 + tail || name.front() != '.')
        return false;
    if (name.substr(name.size() - tail, kStagedMark.size()) != kStagedMark)
        return false;
    return std::all_of(
        name.end() - static_cast<std::ptrdiff_t>(kStagedSuffix), name.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        });
}

TStagedBatch::TStagedBatch(std::string root) : root_(std::move(root)) {
    if (root_.empty())
        root_ = "./";
    if (root_.back() != '/')
        root_ += '/';
    // The root as configured, links included; only what lies beneath it is held to it.
    rootFd_.Reset(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

TStagedBatch::~TStagedBatch() {
    RemoveAll();
}

TStagedBatch::TStagedBatch(TStagedBatch&& other) noexcept
    : root_(std::move(other.root_)), rootFd_(std::move(other.rootFd_)),
      files_(std::exchange(other.files_, {})), reserved_(std::exchange(other.reserved_, {})) {}

TStagedBatch& TStagedBatch::operator=(TStagedBatch&& other) noexcept {
    if (this != &other) {
        RemoveAll();
        root_ = std::move(other.root_);
        rootFd_ = std::move(other.rootFd_);
        files_ = std::exchange(other.files_, {});
        reserved_ = std::exchange(other.reserved_, {});
    }
    return *this;
}

void TStagedBatch::RemoveAll() noexcept {
    for (std::size_t id = 0; id < files_.size(); ++id)
        Drop(id);
    files_.clear();
    reserved_.clear();
}

TFileResult TStagedBatch::Stage(const std::string& source, std::string_view relative,
                                const TCopyProgress& progress, const TCopyFinish& finish,
                                bool mayMoveSource, bool* movedSource) {
    const std::string target = PathOf(relative);
    const TUniqueFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat src {};
    if (!in.Valid() || ::fstat(in.Get(), &src) != 0)
        return TFileResult::FromErrno(TFileFailure::Source, source, errno);
    if (!S_ISREG(src.st_mode))
        return TFileResult::Error(TFileFailure::Source, source, source + ": not a regular file");

    TTargetSpot spot;
    if (TFileResult found = FindTarget(rootFd_.Get(), root_, relative, target, spot); !found.Ok())
        return found;
    const TUniqueFd& dir = spot.Dir;
    const std::string& base = spot.Name;
    const struct stat& old = spot.Old;
    const bool replacing = spot.Replacing;
    if (replacing && old.st_dev == src.st_dev && old.st_ino == src.st_ino)
        return TFileResult::Error(TFileFailure::Refused, target,
                                  target + ": a file cannot be copied onto itself");

    std::string stagedName;
    std::string head;
    std::int64_t copied = 0;
    // A source the caller gives up is moved into place when it can be: no second copy of the
    // bytes to write and flush.
    const bool moved = mayMoveSource && MoveStaged(source, src, dir.Get(), base, stagedName);
    TUniqueFd out;
    if (moved) {
        // The first bytes decide the mode of a new file only.
        char first[4];
        const ssize_t n = replacing ? 0 : ::pread(in.Get(), first, sizeof first, 0);
        if (n > 0)
            head.assign(first, static_cast<std::size_t>(n));
        copied = src.st_size;
    } else {
        out = CreateStaged(dir.Get(), base, stagedName);
        if (!out.Valid())
            return TFileResult::FromErrno(TFileFailure::Target, target, errno);
    }
    // Until the copy joins the batch, any way out (an exception from a callback too) removes it.
    TStagedCopy staged(dir.Get(), stagedName);
    if (moved && progress)
        progress(copied);
    if (!moved) {
        if (TFileResult c = CopyBytes(in.Get(), out.Get(), source, target, progress, head, copied);
            !c.Ok())
            return c;
    }

    const int fd = moved ? in.Get() : out.Get();
    if (::fchmod(fd, CopyMode(replacing, old.st_mode, head)) != 0)
        return TFileResult::FromErrno(TFileFailure::Target, target, errno);
    if (std::string error; finish && !finish(fd, error))
        return TFileResult::Error(TFileFailure::Target, target, std::move(error));
    // Known now, so that the commit need not open each copy again to find its file system.
    dev_t device = src.st_dev;
    if (!moved) {
        struct stat copy {};
        if (::fstat(out.Get(), &copy) != 0)
            return TFileResult::FromErrno(TFileFailure::Target, target, errno);
        device = copy.st_dev;
        if (!out.Close())
            return TFileResult::FromErrno(TFileFailure::Target, target, errno);
    }
    files_.push_back({spot.Folder, stagedName, base, device, TState::Ready});
    staged.Keep();
    if (movedSource != nullptr)
        *movedSource = moved;
    return TFileResult::Success();
}

std::vector<TFileResult> TStagedBatch::Commit() {
    std::vector<TFileResult> failed;
    std::vector<dev_t> flushed;
    // Reserved copies that were not adopted (a failed or skipped file) never replace a target.
    for (std::size_t id = 0; id < files_.size(); ++id)
        if (files_[id].State != TState::Ready)
            Drop(id);
    const auto ready = std::count_if(files_.begin(), files_.end(), [](const TStagedFile& file) {
        return !file.TempName.empty();
    });
    for (const auto& file : files_) {
        if (file.TempName.empty())
            continue;
        // Found again beneath the root: the rename happens inside it whatever moved meanwhile.
        const TUniqueFd dir = OpenBeneath(rootFd_.Get(), file.Folder, O_PATH | O_DIRECTORY);
        if (dir.Valid() && Flush(dir.Get(), file.TempName, file.Device, ready == 1, flushed) &&
            ::renameat(dir.Get(), file.TempName.c_str(), dir.Get(), file.Name.c_str()) == 0)
            continue;
        failed.push_back(TFileResult::FromErrno(TFileFailure::Target,
                                                PathOf(Joined(file.Folder, file.Name)), errno));
        if (dir.Valid())
            ::unlinkat(dir.Get(), file.TempName.c_str(), 0);
    }
    files_.clear();
    reserved_.clear();
    return failed;
}

TFileResult TStagedBatch::Reserve(std::string_view relative, TUniqueFd& fd, std::size_t& id,
                                  TKeptCopy* kept) {
    const std::string target = PathOf(relative);
    TTargetSpot spot;
    if (TFileResult found = FindTarget(rootFd_.Get(), root_, relative, target, spot); !found.Ok())
        return found;
    const TUniqueFd& dir = spot.Dir;
    const std::string& base = spot.Name;
    const bool replacing = spot.Replacing;
    std::string stagedName;
    fd = TakeOffered(relative, dir.Get(), stagedName, kept);
    const bool taken = fd.Valid();
    if (!taken)
        fd = CreateStaged(dir.Get(), base, stagedName, O_RDWR);
    struct stat copy {};
    if (!fd.Valid() || ::fstat(fd.Get(), &copy) != 0) {
        const int err = errno;
        if (fd.Valid())
            ::unlinkat(dir.Get(), stagedName.c_str(), 0);
        fd.Reset();
        return TFileResult::FromErrno(TFileFailure::Target, target, err);
    }
    files_.push_back({spot.Folder, stagedName, base, copy.st_dev, TState::Reserved,
                      replacing ? static_cast<int>(CopyMode(true, spot.Old.st_mode, {})) : -1, 0,
                      copy.st_ino, taken});
    id = files_.size() - 1;
    reserved_[std::string(relative)] = id;
    return TFileResult::Success();
}

TFileResult TStagedBatch::Complete(std::size_t id, int fd, std::int64_t size, std::string_view head,
                                   const TCopyFinish& finish) {
    TStagedFile& file = files_.at(id);
    const std::string target = PathOf(Joined(file.Folder, file.Name));
    const mode_t mode =
        file.Mode >= 0 ? static_cast<mode_t>(file.Mode) : CopyMode(false, 0, head.substr(0, 4));
    if (::fchmod(fd, mode) != 0)
        return TFileResult::FromErrno(TFileFailure::Target, target, errno);
    if (std::string error; finish && !finish(fd, error))
        return TFileResult::Error(TFileFailure::Target, target, std::move(error));
    file.Size = size;
    file.State = TState::Completed;
    // Whole now: nothing for a later run to go on from.
    if (file.Described)
        RemoveRecord(file, OpenBeneath(rootFd_.Get(), file.Folder, O_PATH | O_DIRECTORY).Get());
    return TFileResult::Success();
}

void TStagedBatch::Drop(std::size_t id) noexcept {
    TStagedFile& file = files_.at(id);
    if (file.TempName.empty())
        return;
    // Found again beneath the root: a folder moved away meanwhile keeps its copy, which the next
    // run's RemoveStaleStagedCopies finds.
    const TUniqueFd dir = OpenBeneath(rootFd_.Get(), file.Folder, O_PATH | O_DIRECTORY);
    if (dir.Valid())
        ::unlinkat(dir.Get(), file.TempName.c_str(), 0);
    RemoveRecord(file, dir.Get());
    file.TempName.clear();
}

std::int64_t TStagedBatch::CompletedSize(std::string_view relative) const {
    const auto found = reserved_.find(std::string(relative));
    if (found == reserved_.end())
        return -1;
    const TStagedFile& file = files_.at(found->second);
    return file.State != TState::Reserved && !file.TempName.empty() ? file.Size : -1;
}

TFileResult TStagedBatch::Adopt(std::string_view relative) {
    const std::string target = PathOf(relative);
    const auto found = reserved_.find(std::string(relative));
    // Only a whole download: one still being written or given up never replaces its target.
    if (found == reserved_.end() || files_.at(found->second).TempName.empty() ||
        files_.at(found->second).State == TState::Reserved)
        return TFileResult::FromErrno(TFileFailure::Source, target, ENOENT);
    TStagedFile& file = files_.at(found->second);
    if (file.State == TState::Ready)
        return TFileResult::Success();
    // The module is installed whole or not at all: a copy whose folder went or leads out now is
    // known before any target is replaced.
    TUniqueFd dir;
    if (TFileResult opened = OpenTargetFolder(rootFd_.Get(), root_, file.Folder, target, dir);
        !opened.Ok())
        return opened;
    struct stat st {};
    if (::fstatat(dir.Get(), file.TempName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return TFileResult::FromErrno(TFileFailure::Target, target, errno);
    if (!S_ISREG(st.st_mode) || st.st_dev != file.Device || st.st_ino != file.Inode)
        return TFileResult::Error(TFileFailure::Target, target,
                                  target + ": its staged copy was replaced");
    file.State = TState::Ready;
    return TFileResult::Success();
}

} // namespace tsv::platform
