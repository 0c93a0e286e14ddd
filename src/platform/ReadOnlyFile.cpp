/*
 * Opens a file for reading through Take, which accepts only a regular file and records its size at
 * opening. Both opens use O_NONBLOCK so a FIFO or device found at the path does not block the
 * open, and Take clears the flag once the file is known to be regular.
 */
#include "platform/ReadOnlyFile.h"

#include "platform/Beneath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsv::platform {

TFileResult TReadOnlyFile::Take(TUniqueFd fd, const std::string& path) {
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0)
        return TFileResult::FromErrno(TFileFailure::Source, path, errno);
    if (!S_ISREG(st.st_mode))
        return TFileResult::FromErrno(TFileFailure::Source, path, EINVAL);
    // Reads block again from here on; the file is regular.
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    fd_ = std::move(fd);
    // The size is taken once, at opening; a file that later grows or shrinks is not re-measured,
    // and ReadAt reports the shortfall as false.
    size_ = st.st_size;
    return TFileResult::Success();
}

TFileResult TReadOnlyFile::OpenBeneath(const std::string& root, std::string_view relative) {
    const TUniqueFd rootFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::string path = root + std::string(relative);
    if (!rootFd.Valid())
        return TFileResult::FromErrno(TFileFailure::Source, path, errno);
    return Take(platform::OpenBeneath(rootFd.Get(), relative,
                                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC),
                path);
}

TFileResult TReadOnlyFile::Open(const std::string& path) {
    return Take(TUniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)), path);
}

std::int64_t TReadOnlyFile::Read(void* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t n = ::read(fd_.Get(), buffer, capacity);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

bool TReadOnlyFile::ReadAt(void* buffer, std::size_t size, std::int64_t offset) {
    auto* at = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(fd_.Get(), at, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        // pread returning 0 means the file ended before size bytes were read, so a short file
        // fails instead of looping forever.
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

} // namespace tsv::platform
