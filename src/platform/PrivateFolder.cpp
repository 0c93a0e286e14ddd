/*
 * Makes or checks folders that only this user can use. EnsurePrivateFolderAt creates or accepts
 * one folder, checking and tightening it through a descriptor opened without following links.
 * OpenCheckedFolder resolves a path, then walks it from "/" one level at a time, checking each
 * opened level before descending, and hands back the last level's descriptor.
 */
#include "platform/PrivateFolder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tsv::platform {
namespace {

// Only root or this user can change the folder's entries.
bool OnlyRootOrUserCanChange(const struct stat& st) {
    const bool owner = st.st_uid == 0 || st.st_uid == ::geteuid();
    const bool shared = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // A level writable by group or others still passes when sticky, as /tmp is, since then only an
    // entry's owner can remove or rename it.
    return S_ISDIR(st.st_mode) && owner && (!shared || (st.st_mode & S_ISVTX) != 0);
}

bool LevelIsSafe(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && OnlyRootOrUserCanChange(st);
}

} // namespace

TPrivateFolderResult EnsurePrivateFolderAt(int dirFd, const std::string& name) {
    // EEXIST is accepted so an existing folder goes on to the same checks as a new one.
    if (::mkdirat(dirFd, name.c_str(), 0700) != 0 && errno != EEXIST)
        return TPrivateFolderResult::NotCreated;
    // Check the folder itself, never what a symlink points to, and fix the mode through the
    // opened descriptor so a swap between the check and the chmod cannot redirect it.
    const TUniqueFd fd(
        ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid())
        return errno == ELOOP || errno == ENOTDIR ? TPrivateFolderResult::Unsafe
                                                  : TPrivateFolderResult::NotCreated;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return TPrivateFolderResult::NotCreated;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)))
        return TPrivateFolderResult::Unsafe;
    // 07777 keeps the permission, setuid, setgid and sticky bits, so a mode of 1700 is also reset
    // to 0700.
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.Get(), 0700) != 0)
        return TPrivateFolderResult::NotCreated;
    return TPrivateFolderResult::Ready;
}

TPrivateFolderResult EnsurePrivateFolder(const std::string& path) {
    return EnsurePrivateFolderAt(AT_FDCWD, path);
}

TCheckedFolder OpenCheckedFolder(const std::string& path) {
    TCheckedFolder out;
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    if (!real) {
        out.Unsafe = path;
        return out;
    }
    const std::string resolved = real.get();
    TUniqueFd level(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::size_t start = 1;
    for (;;) {
        if (!level.Valid() || !LevelIsSafe(level.Get())) {
            // start is one past the slash that ends the level just checked, so substr(0, start -
            // 1) names it: for "/home/ann", a failure at "home" gives start 6 and "/home", at
            // "ann" start 10 and "/home/ann"; a level that could not be opened is reported the
            // same way.
            out.Unsafe = start <= 1 ? std::string("/") : resolved.substr(0, start - 1);
            return out;
        }
        if (start >= resolved.size())
            break;
        const auto slash = resolved.find('/', start);
        const std::size_t end = slash == std::string::npos ? resolved.size() : slash;
        const std::string part = resolved.substr(start, end - start);
        level.Reset(
            ::openat(level.Get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        start = end + 1;
    }
    out.Fd = std::move(level);
    out.Path = resolved == "/" ? resolved : resolved + "/";
    return out;
}

} // namespace tsv::platform
