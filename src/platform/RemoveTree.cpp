/*
 * Removes a folder tree without following symbolic links. RemoveTree checks the path with lstat: a
 * link is unlinked alone, anything other than a folder fails, and a folder is opened with
 * O_NOFOLLOW, given owner rwx if it lacked them, emptied by RemoveContents, closed, then removed.
 * RemoveContents works only through open folder descriptors, recursing into each subfolder before
 * removing it. Failures are accumulated, so the remaining entries are still tried.
 */
#include "platform/RemoveTree.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tsv::platform {
namespace {

std::vector<std::string> EntryNames(int dirFd) {
    std::vector<std::string> names;
    // fdopendir takes ownership of the descriptor it is given, so a duplicate is handed over;
    // closedir then closes only the duplicate, and the caller's dirFd stays open.
    TUniqueFd fd(::dup(dirFd));
    if (!fd.Valid())
        return names;
    DIR* dir = ::fdopendir(fd.Get());
    if (dir == nullptr)
        return names;
    fd.Release(); // the stream owns it now
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

// Empties the folder open as `dirFd`; every step is relative to an open folder, so a folder
// swapped for a link meanwhile is not followed either.
bool RemoveContents(int dirFd) {
    bool ok = true;
    for (const std::string& name : EntryNames(dirFd)) {
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that vanished after listing counts as removed; any other fstatat error
            // marks the result failed.
            ok = ok && errno == ENOENT;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            TUniqueFd sub(
                ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub.Valid()) {
                ok = false;
                continue;
            }
            // A read-only folder of ours must still give up its entries.
            if ((st.st_mode & S_IRWXU) != S_IRWXU)
                ::fchmod(sub.Get(), (st.st_mode & 07777) | S_IRWXU);
            const bool emptied = RemoveContents(sub.Get());
            sub.Reset();
            // ok comes last so unlinkat still runs after an earlier sibling failed, provided this
            // subfolder was emptied.
            ok = emptied && ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0 && ok;
        } else {
            ok = ::unlinkat(dirFd, name.c_str(), 0) == 0 && ok;
        }
    }
    return ok;
}

} // namespace

bool RemoveTree(const std::string& path) {
    std::string p = path;
    // Trailing slashes make lstat resolve a link to its target, so "a/b//" becomes "a/b" while "/"
    // is kept as it is.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0)
        return errno == ENOENT;
    if (S_ISLNK(st.st_mode))
        return ::unlink(p.c_str()) == 0;
    if (!S_ISDIR(st.st_mode))
        return false;
    TUniqueFd fd(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid())
        return false;
    if ((st.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(fd.Get(), (st.st_mode & 07777) | S_IRWXU);
    const bool emptied = RemoveContents(fd.Get());
    fd.Reset();
    return emptied && ::rmdir(p.c_str()) == 0;
}

} // namespace tsv::platform
