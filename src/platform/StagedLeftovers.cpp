// The staged copies a killed run leaves beside a module's files: found folder by folder
// beneath the module's root, one folder open at a time, never through a link.
#include "platform/Beneath.h"
#include "platform/FileReplace.h"

#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsv::platform {
namespace {

// Removes the leftovers in one folder and queues its subfolders.
int ClearFolder(int rootFd, const std::string& folder, std::deque<std::string>& pending) {
    TUniqueFd fd = OpenBeneath(rootFd, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!fd.Valid())
        return 0;
    DIR* dir = ::fdopendir(fd.Get());
    if (dir == nullptr)
        return 0;
    const int dirFd = fd.Release(); // the stream owns it now
    int removed = 0;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            pending.push_back(folder.empty() ? std::string(name)
                                             : folder + "/" + std::string(name));
        else if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && IsStagedCopyName(name) &&
                 ::unlinkat(dirFd, e->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

} // namespace

int RemoveStaleStagedCopies(const std::string& root) {
    const TUniqueFd rootFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd.Valid())
        return 0;
    int removed = 0;
    std::deque<std::string> pending = {std::string()};
    while (!pending.empty()) {
        removed += ClearFolder(rootFd.Get(), pending.front(), pending);
        pending.pop_front();
    }
    return removed;
}

} // namespace tsv::platform
