/*
 * File operations by name that report failures as TFileResult or TFileValue, with a Source, Target
 * or Refused category and a "path: reason" message. The yes-or-no questions come straight from
 * stat or lstat. Readers open with O_NONBLOCK and O_NOCTTY and check the type on the open
 * descriptor, so a FIFO never blocks them. The time functions convert between a file's last-write
 * time and TDateTime in local time.
 */
#include "platform/Files.h"

#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace tsv::platform {

bool FileExists(const std::string& path) {
    struct stat st {};
    // stat follows links, so a dangling link gives false.
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path) {
    struct stat st {};
    // lstat looks at the name itself, so a dangling link gives true.
    return ::lstat(path.c_str(), &st) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    // An empty name is the current folder; two names are one file when device and inode both
    // match.
    return ::stat(a.empty() ? "." : a.c_str(), &first) == 0 &&
           ::stat(b.empty() ? "." : b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

TFileValue<std::int64_t> FileSizeByName(const std::string& path) {
    // A folder or a name where FileExists finds nothing gives size 0 without an open.
    if (!FileExists(path))
        return TFileValue<std::int64_t>::Success(0);
    // O_NONBLOCK: a FIFO must not hang the caller until a writer appears.
    const TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0)
        return TFileValue<std::int64_t>::Failed(
            TFileResult::FromErrno(TFileFailure::Source, path, errno));
    // A FIFO or device that did open gives size 0.
    return TFileValue<std::int64_t>::Success(
        S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0);
}

TFileValue<TDateTime> GetFileLastWriteLocal(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return TFileValue<TDateTime>::Failed(
            TFileResult::FromErrno(TFileFailure::Source, path, errno));
    tm local{};
    // localtime_r returns null when the time cannot be broken down, which leads to the failure
    // below.
    const auto time = ::localtime_r(&st.st_mtim.tv_sec, &local)
                          ? TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                              local.tm_hour, local.tm_min,
                                              std::min(local.tm_sec - local.tm_sec % 2, 58))
                          : std::nullopt;
    if (!time)
        return TFileValue<TDateTime>::Failed(TFileResult::Error(
            TFileFailure::Source, path, path + ": the time cannot be read as a date"));
    return TFileValue<TDateTime>::Success(*time);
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

TFileResult SetFileLastWriteLocal(const std::string& path, TDateTime time) {
    timespec times[2];
    // Refused rather than Target: the time cannot be expressed, and no file has been touched.
    if (!LastWriteTimes(time, times))
        return TFileResult::Error(TFileFailure::Refused, path,
                                  path + ": the date cannot be given to a file");
    // Flags 0 follow a link and set the time of the file it leads to.
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        return TFileResult::FromErrno(TFileFailure::Target, path, errno);
    return TFileResult::Success();
}

TFileValue<std::string> ReadSmallFile(const std::string& path, std::size_t limit) {
    const auto failed = [&path](int err) {
        return TFileValue<std::string>::Failed(
            TFileResult::FromErrno(TFileFailure::Source, path, err));
    };
    const TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.Valid())
        return failed(errno);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return failed(errno);
    // A folder, FIFO or device fails with EINVAL before anything is read.
    if (!S_ISREG(st.st_mode))
        return failed(EINVAL);
    std::string content;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed(errno);
        if (n == 0)
            return TFileValue<std::string>::Success(std::move(content));
        // The check comes before appending: with limit 4096 a 5000-byte file passes its first
        // 4096-byte read (4096 is not over 4096) and fails on the next 904; exactly `limit` bytes
        // are accepted.
        if (content.size() + static_cast<std::size_t>(n) > limit)
            return failed(EFBIG);
        content.append(buf, static_cast<std::size_t>(n));
    }
}

TFileResult RemoveFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0)
        return TFileResult::FromErrno(TFileFailure::Target, path, errno);
    return TFileResult::Success();
}

TFileResult RemoveEmptyFolder(const std::string& path) {
    if (::rmdir(path.c_str()) != 0)
        return TFileResult::FromErrno(TFileFailure::Target, path, errno);
    return TFileResult::Success();
}

TFileValue<std::string> MakeUniqueFolder(const std::string& pattern) {
    std::string name = pattern;
    // mkdtemp fills in "XXXXXX" in the copy, so `pattern` stays whole for the error message.
    if (::mkdtemp(name.data()) == nullptr)
        return TFileValue<std::string>::Failed(
            TFileResult::FromErrno(TFileFailure::Target, pattern, errno));
    return TFileValue<std::string>::Success(std::move(name));
}

TFileResult SetMode(const std::string& path, unsigned mode) {
    if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0)
        return TFileResult::FromErrno(TFileFailure::Target, path, errno);
    return TFileResult::Success();
}

TFileResult MakeOwnerWritable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return TFileResult::FromErrno(TFileFailure::Target, path, errno);
    // chmod is called only when the owner's write bit is missing.
    if ((st.st_mode & S_IWUSR) == 0 && ::chmod(path.c_str(), st.st_mode | S_IWUSR) != 0)
        return TFileResult::FromErrno(TFileFailure::Target, path, errno);
    return TFileResult::Success();
}

} // namespace tsv::platform
