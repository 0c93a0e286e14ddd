#include "platform/PrivateFolder.h"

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
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP || errno == ENOTDIR ? TPrivateFolderResult::Unsafe
                                                  : TPrivateFolderResult::NotCreated;
    struct stat st {};
    TPrivateFolderResult result = TPrivateFolderResult::Ready;
    if (::fstat(fd, &st) != 0)
        result = TPrivateFolderResult::NotCreated;
    else if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)))
        result = TPrivateFolderResult::Unsafe;
    else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        result = TPrivateFolderResult::NotCreated;
    ::close(fd);
    return result;
}

} // namespace tsv::platform
