#include "platform/PrivateFolder.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsv::platform {

TPrivateFolderResult EnsurePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return TPrivateFolderResult::NotCreated;
    // Check the folder itself, never what a symlink points to, and fix the mode through the
    // opened descriptor so a swap between the check and the chmod cannot redirect it.
    const TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid())
        return errno == ELOOP || errno == ENOTDIR ? TPrivateFolderResult::Unsafe
                                                  : TPrivateFolderResult::NotCreated;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return TPrivateFolderResult::NotCreated;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)))
        return TPrivateFolderResult::Unsafe;
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.Get(), 0700) != 0)
        return TPrivateFolderResult::NotCreated;
    return TPrivateFolderResult::Ready;
}

} // namespace tsv::platform
