#include "platform/FileReplace.h"

#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tsv::platform {
namespace {

constexpr std::size_t kBlock = 256 * 1024;

std::string SystemError(const std::string& path, int err) {
    return path + ": " + std::strerror(err);
}

class TFd {
public:
    explicit TFd(int fd) : fd_(fd) {}
    ~TFd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(TFd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int Get() const { return fd_; }
    // Closes now, reporting a failed close (a write that the system could not complete).
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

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

} // namespace

bool StageFileCopy(const std::string& source, const std::string& target,
                   const TCopyProgress& progress, const TCopyFinish& finish, std::string& error,
                   std::vector<TStagedFile>& staged, bool mayMoveSource) {
    TFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat src {};
    if (in.Get() < 0 || ::fstat(in.Get(), &src) != 0) {
        error = SystemError(source, errno);
        return false;
    }
    if (!S_ISREG(src.st_mode)) {
        error = source + ": not a regular file";
        return false;
    }
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && old.st_dev == src.st_dev && old.st_ino == src.st_ino) {
        error = target + ": a file cannot be copied onto itself";
        return false;
    }

    std::string tempPath = TempSiblingPattern(target);
    TFd out(::mkostemp(tempPath.data(), O_CLOEXEC));
    if (out.Get() < 0) {
        error = SystemError(target, errno);
        return false;
    }
    const auto fail = [&](const std::string& path, int err) {
        error = SystemError(path, err);
        ::unlink(tempPath.c_str());
        return false;
    };

    std::string head;
    std::int64_t copied = 0;
    // A source the caller gives up is moved into place when it lies on the same file system:
    // no second copy of the bytes to write and flush.
    const bool moved = mayMoveSource && ::rename(source.c_str(), tempPath.c_str()) == 0;
    if (moved) {
        out = TFd(::open(tempPath.c_str(), O_RDONLY | O_CLOEXEC));
        if (out.Get() < 0)
            return fail(target, errno);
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
            return fail(source, errno);
        }
        if (n == 0)
            break;
        if (head.size() < 4)
            head.append(buf.data(), std::min<std::size_t>(static_cast<std::size_t>(n), 4));
        if (!WriteAll(out.Get(), buf.data(), static_cast<std::size_t>(n)))
            return fail(target, errno);
        copied += n;
        if (progress)
            progress(copied);
    }

    const mode_t mode = replacing ? (old.st_mode & 07777) : (LooksExecutable(head) ? 0755 : 0644);
    if (::fchmod(out.Get(), mode) != 0)
        return fail(target, errno);
    if (replacing && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        // Only a privileged updater can give the file back to its owner; others keep theirs.
        if (::fchown(out.Get(), old.st_uid, old.st_gid) == 0)
            ::fchmod(out.Get(), mode); // chown clears set-id bits
    }
    if (!out.Close())
        return fail(target, errno);
    if (finish && !finish(tempPath, error)) {
        ::unlink(tempPath.c_str());
        return false;
    }
    staged.push_back({tempPath, target});
    return true;
}

namespace {

// Brings a staged copy's bytes to the disk. A lone copy is flushed by itself; in a batch the
// first copy on each file system flushes that whole file system, and with it every copy staged
// there before the batch is committed.
bool Flush(const TStagedFile& file, bool alone, std::vector<dev_t>& flushed) {
    TFd fd(::open(file.TempPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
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

std::vector<std::pair<std::string, std::string>>
CommitStagedFiles(std::vector<TStagedFile>& staged) {
    std::vector<std::pair<std::string, std::string>> failed;
    std::vector<dev_t> flushed;
    for (const auto& file : staged) {
        if (Flush(file, staged.size() == 1, flushed) &&
            ::rename(file.TempPath.c_str(), file.Target.c_str()) == 0)
            continue;
        failed.emplace_back(file.Target, SystemError(file.Target, errno));
        ::unlink(file.TempPath.c_str());
    }
    staged.clear();
    return failed;
}

bool ReplaceFileWithCopy(const std::string& source, const std::string& target,
                         const TCopyProgress& progress, const TCopyFinish& finish,
                         std::string& error) {
    std::vector<TStagedFile> staged;
    if (!StageFileCopy(source, target, progress, finish, error, staged))
        return false;
    const auto failed = CommitStagedFiles(staged);
    if (failed.empty())
        return true;
    error = failed.front().second;
    return false;
}

int WriteFileAtomically(const std::string& path, std::string_view content, unsigned mode) {
    std::string temp = TempSiblingPattern(path);
    TFd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.Get() < 0)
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
    TFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0)
        ::fsync(dir.Get());
    return 0;
}

} // namespace tsv::platform
