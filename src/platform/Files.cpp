#include "platform/Files.h"

#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <time.h>
#include <unistd.h>

namespace tsv::platform {

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::int64_t FileSizeByName(const std::string& path) {
    if (!FileExists(path))
        return 0;
    // O_NONBLOCK: a FIFO must not hang the caller until a writer appears.
    const TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.Valid())
        throw std::system_error(errno, std::generic_category(), "cannot open " + path);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot read the size of " + path);
    return S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
}

std::optional<TDateTime> GetFileLastWriteLocal(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    tm local{};
    if (!::localtime_r(&st.st_mtim.tv_sec, &local))
        return std::nullopt;
    return TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                             local.tm_min, std::min(local.tm_sec - local.tm_sec % 2, 58));
}

namespace {

bool LastWriteTimes(TDateTime time, timespec (&times)[2]) {
    try {
        times[0] = {0, UTIME_OMIT};
        times[1] = {UnixFromDateTimeLocal(time), 0};
        return true;
    } catch (const std::out_of_range&) {
        return false;
    }
}

} // namespace

bool SetFileLastWriteLocal(const std::string& path, TDateTime time) {
    timespec times[2];
    return LastWriteTimes(time, times) && ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool SetFileLastWriteLocal(int fd, TDateTime time) {
    timespec times[2];
    return LastWriteTimes(time, times) && ::futimens(fd, times) == 0;
}

int ReadSmallFile(const std::string& path, std::size_t limit, std::string& content) {
    content.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno;
    int err = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    char buf[4096];
    while (err == 0) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            err = errno;
        else if (n == 0)
            break;
        else if (content.size() + static_cast<std::size_t>(n) > limit)
            err = EFBIG;
        else
            content.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (err != 0)
        content.clear();
    return err;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadAllAt(int fd, std::int64_t offset, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        offset += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool SeekTo(int fd, std::int64_t offset) {
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

void StartWriteback(int fd, std::int64_t offset, std::int64_t length) {
    // SYNC_FILE_RANGE_WRITE queues the writes and returns.
    ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

} // namespace tsv::platform
