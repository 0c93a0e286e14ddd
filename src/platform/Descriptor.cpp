/*
 * Thin wrappers over system calls on open descriptors, answering false, -1, nullopt or an invalid
 * descriptor with errno set. The read and write loops start again after EINTR and go on after
 * short transfers; WriteAll and WriteAllAt share WriteWhole and differ only in whether the file
 * offset moves.
 */
#include "platform/Descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tsv::platform {

bool SetFileLastWriteLocal(int fd, TDateTime time) {
    timespec times[2];
    // UTIME_OMIT leaves the access time as it is.
    times[0] = {0, UTIME_OMIT};
    try {
        // UnixFromDateTimeLocal throws std::out_of_range for a time it cannot represent, which
        // becomes EOVERFLOW; tv_nsec 0 drops any fraction of a second.
        times[1] = {UnixFromDateTimeLocal(time), 0};
    } catch (const std::out_of_range&) {
        errno = EOVERFLOW;
        return false;
    }
    return ::futimens(fd, times) == 0;
}

namespace {

// `write(data, size, done)` writes some of the rest; goes on after interrupted or partial writes.
template <typename TWrite> bool WriteWhole(const char* data, std::size_t size, TWrite write) {
    // `done` counts the bytes written so far, so that pwrite places the next chunk at offset +
    // done.
    std::int64_t done = 0;
    while (size > 0) {
        const ssize_t n = write(data, size, done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        done += n;
    }
    return true;
}

} // namespace

bool WriteAll(int fd, const char* data, std::size_t size) {
    return WriteWhole(data, size, [fd](const char* at, std::size_t left, std::int64_t) {
        return ::write(fd, at, left);
    });
}

bool WriteAllAt(int fd, const char* data, std::size_t size, std::int64_t offset) {
    return WriteWhole(data, size,
                      [fd, offset](const char* at, std::size_t left, std::int64_t done) {
                          return ::pwrite(fd, at, left, offset + done);
                      });
}

bool SetMode(int fd, unsigned mode) {
    return ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
}

bool MakeOwnerWritable(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the type bits; no call
    // is made when the owner can already write.
    return (st.st_mode & S_IWUSR) != 0 || ::fchmod(fd, (st.st_mode & 07777) | S_IWUSR) == 0;
}

TUniqueFd CreateNewFile(const std::string& path, unsigned mode) {
    // O_EXCL with O_CREAT fails with EEXIST when anything has the name, a dangling link included.
    return TUniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            static_cast<mode_t>(mode)));
}

TUniqueFd OpenForReading(const std::string& path) {
    return TUniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

std::optional<std::int64_t> RegularFileSize(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

std::int64_t ReadSome(int fd, void* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, data, size);
        // Only EINTR is retried; any other failure returns -1 with errno.
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

bool ReadAllAt(int fd, std::int64_t offset, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // n == 0 is the end of the file before `size` bytes came; pread sets no errno then.
        if (n <= 0)
            return false;
        data += n;
        offset += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool TruncateToStart(int fd) {
    // ftruncate does not move the offset, so without the lseek the next write would leave a hole
    // of zeros before it.
    return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0;
}

bool SeekTo(int fd, std::int64_t offset) {
    // Success only when lseek lands exactly on `offset`.
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

void StartWriteback(int fd, std::int64_t offset, std::int64_t length) {
    // SYNC_FILE_RANGE_WRITE queues the writes and returns.
    ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

} // namespace tsv::platform
