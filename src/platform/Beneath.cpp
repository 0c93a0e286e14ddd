/*
 * Resolves names beneath a root folder descriptor so that opening, removing, testing and creating
 * stay inside it. OpenBeneath first tries openat2 with RESOLVE_BENEATH. When the kernel refuses
 * that call itself, it clears a process-wide flag, and from then on every call goes to
 * OpenBeneathByWalk, which opens each part with O_NOFOLLOW from the folder reached so far.
 * RemoveFileBeneath and FileStandsBeneath share FolderOfFileBeneath, which opens the parent
 * beneath the root and examines the last part there without following it. MakeFoldersBeneath makes
 * the path one prefix at a time and reopens each prefix beneath the root afterwards.
 */
#include "platform/Beneath.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tsv::platform {
namespace {

// Cleared once the kernel (or a sandbox) turns openat2 down: every later call walks.
std::atomic<bool> haveOpenat2{true};

// Leading slashes are dropped so that "/a/b" is taken relative to the root: openat would ignore
// the descriptor for an absolute name, and RESOLVE_BENEATH would refuse it.
std::string_view WithoutLeadingSlashes(std::string_view relative) {
    while (!relative.empty() && relative.front() == '/')
        relative.remove_prefix(1);
    return relative;
}

} // namespace

TUniqueFd OpenFolder(const std::string& path) {
    // O_PATH gives a descriptor that only serves as the starting point of the *at calls; O_CLOEXEC
    // keeps it out of child processes.
    return TUniqueFd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

TUniqueFd OpenRegularFileBeneath(int rootFd, std::string_view relative) {
    // O_NONBLOCK keeps the open from waiting for a writer on a FIFO, and O_NOCTTY keeps a terminal
    // from becoming the controlling one; the type is then checked on the open descriptor, so test
    // and use concern the same file.
    TUniqueFd file = OpenBeneath(rootFd, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    if (!file.Valid() || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return file;
}

namespace {

// The folder that holds `relative` beneath `rootFd`, when a file or link (not a folder) of its
// last part stands there.
TUniqueFd FolderOfFileBeneath(int rootFd, std::string_view relative, std::string& file) {
    // "a/b/c.dll" gives folder "a/b" and name "c.dll"; "c.dll" gives an empty folder, which
    // OpenBeneath opens as the root itself.
    const auto [folder, name] = SplitLastPart(relative);
    TUniqueFd dir = OpenBeneath(rootFd, folder, O_PATH | O_DIRECTORY);
    file = std::string(name);
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW judges a link by itself, so a link to a folder still counts as a file
    // and is handled as a link; a real folder at the last part gives an empty descriptor.
    if (!dir.Valid() || ::fstatat(dir.Get(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISDIR(st.st_mode))
        return {};
    return dir;
}

} // namespace

bool RemoveFileBeneath(int rootFd, std::string_view relative) {
    std::string file;
    const TUniqueFd dir = FolderOfFileBeneath(rootFd, relative, file);
    // Flags 0 make unlinkat refuse folders; the name is taken in the folder already opened, so the
    // folders on the way are not resolved again.
    return dir.Valid() && ::unlinkat(dir.Get(), file.c_str(), 0) == 0;
}

bool FileStandsBeneath(int rootFd, std::string_view relative) {
    std::string file;
    return FolderOfFileBeneath(rootFd, relative, file).Valid();
}

// The last slash decides: "a/b/c" splits into "a/b" and "c"; a trailing slash gives an empty name.
std::pair<std::string_view, std::string_view> SplitLastPart(std::string_view relative) {
    const auto slash = relative.rfind('/');
    if (slash == std::string_view::npos)
        return {std::string_view(), relative};
    return {relative.substr(0, slash), relative.substr(slash + 1)};
}

TUniqueFd OpenBeneathByWalk(int rootFd, std::string_view relative, int flags, mode_t mode) {
    relative = WithoutLeadingSlashes(relative);
    TUniqueFd current;
    int at = rootFd;
    // Each turn consumes one part; `current` owns the folder reached last and `at` names it
    // (rootFd before the first part), and Reset closes the previous folder only after the next one
    // is open.
    for (;;) {
        const auto slash = relative.find('/');
        const std::string part(relative.substr(0, slash));
        // An empty last part (an empty path or a trailing slash) or "." opens the folder reached
        // so far with the caller's flags.
        if (slash == std::string_view::npos) {
            if (part.empty() || part == ".")
                return TUniqueFd(::openat(at, ".", flags | O_CLOEXEC, mode));
            // Every "..", even one that would stay inside, is refused with EXDEV, the errno
            // RESOLVE_BENEATH gives for a step out.
            if (part == "..") {
                errno = EXDEV;
                return {};
            }
            // O_NOFOLLOW makes a link as last part fail with ELOOP, or open the link itself when
            // the flags hold O_PATH.
            return TUniqueFd(::openat(at, part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
        }
        relative.remove_prefix(slash + 1);
        // Empty parts from "a//b" and "." parts are skipped.
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            errno = EXDEV;
            return {};
        }
        // A link here fails with ENOTDIR: O_PATH with O_NOFOLLOW does not step through it.
        current.Reset(::openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!current.Valid())
            return {};
        at = current.Get();
    }
}

TUniqueFd OpenBeneath(int rootFd, std::string_view relative, int flags, mode_t mode) {
    relative = WithoutLeadingSlashes(relative);
    // Relaxed order is enough: the flag guards no other data, and a thread that still sees true
    // only makes one more attempt that fails the same way.
    if (haveOpenat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = static_cast<unsigned>(flags | O_CLOEXEC);
        // openat2 rejects a nonzero mode unless O_CREAT or O_TMPFILE is set; O_TMPFILE is compared
        // whole because it contains the O_DIRECTORY bit.
        how.mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0;
        // RESOLVE_BENEATH fails with EXDEV on any step out of the root (an absolute link or a ".."
        // past it); RESOLVE_NO_MAGICLINKS refuses /proc-style links.
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const std::string path = relative.empty() ? std::string(".") : std::string(relative);
        const long fd = ::syscall(SYS_openat2, rootFd, path.c_str(), &how, sizeof how);
        if (fd >= 0)
            return TUniqueFd(static_cast<int>(fd));
        // ENOSYS (no openat2), EPERM (a filter refusing the call) and E2BIG (an open_how the
        // kernel does not know) say the call is unavailable; any other errno is the file's own
        // answer and is returned.
        if (errno != ENOSYS && errno != EPERM && errno != E2BIG)
            return {};
        // The flag is never set back, so the walk serves the rest of the process.
        haveOpenat2.store(false, std::memory_order_relaxed);
    }
    return OpenBeneathByWalk(rootFd, relative, flags, mode);
}

bool MakeFoldersBeneath(int rootFd, std::string_view folders, std::string& failed) {
    folders = WithoutLeadingSlashes(folders);
    std::size_t end = 0;
    // `end` marks where the current prefix stops: "a/b" gives "a" (end 1, then 2) and then "a/b"
    // (end 3), so each parent is made before its child.
    while (end < folders.size()) {
        const auto slash = folders.find('/', end);
        end = slash == std::string_view::npos ? folders.size() : slash;
        const std::string_view path = folders.substr(0, end);
        const auto [parent, name] = SplitLastPart(path);
        ++end;
        // Empty names from "a//b" or a trailing slash, and "." parts, make nothing.
        if (name.empty() || name == ".")
            continue;
        const TUniqueFd at = OpenBeneath(rootFd, parent, O_PATH | O_DIRECTORY);
        // EEXIST counts as made, which keeps existing folders but lets a file or link stand at the
        // name; the check below catches that.
        bool made = at.Valid() &&
                    (::mkdirat(at.Get(), std::string(name).c_str(), 0755) == 0 || errno == EEXIST);
        // What stands there must be a folder reached beneath the root, not a file or a link
        // leading out.
        made = made && OpenBeneath(rootFd, path, O_PATH | O_DIRECTORY).Valid();
        if (!made) {
            // errno is left as the failing mkdirat or OpenBeneath set it.
            failed = std::string(path);
            return false;
        }
    }
    return true;
}

} // namespace tsv::platform
