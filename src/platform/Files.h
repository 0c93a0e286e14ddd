#pragma once

#include "common/DateTime.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tsv::platform {

// True for anything at the path that is not a folder (symlinks followed).
bool FileExists(const std::string& path);
// True for a folder (symlinks followed); a trailing "/" is allowed.
bool DirExists(const std::string& path);
// True when anything has this name, even a link that leads nowhere.
bool PathExists(const std::string& path);

// Sizes are 64-bit: module files over 2 GB exist. 0 when no file of that name exists (a folder
// is no file). A file that exists but cannot be opened for reading throws std::system_error
// naming the path: the caller must not mistake it for an empty or missing file.
std::int64_t FileSizeByName(const std::string& path);

// The file's last-write time in local time, with the seconds rounded down to an even number
// (the two-second resolution the index dates are compared at); nothing when the file is missing
// or its time cannot be read.
std::optional<TDateTime> GetFileLastWriteLocal(const std::string& path);
// Sets the file's last-write time to `time` taken as local time, to the second (milliseconds
// dropped); the access time stays. False when the file is missing, the time cannot be
// represented or the system refuses.
bool SetFileLastWriteLocal(const std::string& path, TDateTime time);
// The same for the file open as `fd` (a copy being made, reached by no name yet).
bool SetFileLastWriteLocal(int fd, TDateTime time);

// Reads the whole regular file at `path` into `content`. Returns 0, or an errno: the file's own
// (ENOENT, EACCES, ELOOP...), EINVAL for something that is not a regular file (a FIFO is never
// waited on), EFBIG when it holds more than `limit` bytes.
int ReadSmallFile(const std::string& path, std::size_t limit, std::string& content);

// Writes all of `data` to `fd`, going on after interrupted or partial writes.
bool WriteAll(int fd, const char* data, std::size_t size);

// Reads exactly `size` bytes of `fd` from `offset` (going on after short reads); false at the
// file's end or on an error.
bool ReadAllAt(int fd, std::int64_t offset, char* data, std::size_t size);
// Moves `fd`'s position to `offset`.
bool SeekTo(int fd, std::int64_t offset);

// Starts writing `length` bytes of the file from `offset` to the disk without waiting for them,
// so that a later flush finds little left to do. Makes nothing durable by itself; a failure is
// left to that flush.
void StartWriteback(int fd, std::int64_t offset, std::int64_t length);

} // namespace tsv::platform
