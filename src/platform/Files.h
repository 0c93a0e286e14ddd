#pragma once

#include "common/DateTime.h"
#include "platform/UniqueFd.h"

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
// True when both names lead to one and the same file or folder (links followed; "" is the
// current folder).
bool SameFile(const std::string& a, const std::string& b);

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

// Removes the file (or link) of that name; false when it could not be removed (errno set).
bool RemoveFile(const std::string& path);
// Removes the folder when it is empty; false otherwise (errno set).
bool RemoveEmptyFolder(const std::string& path);
// Makes a new folder, mode 0700, from `pattern`, whose last six characters are "XXXXXX": the
// name made; nullopt when none could be made (errno set).
std::optional<std::string> MakeUniqueFolder(const std::string& pattern);
// Sets the permission bits of the file (links followed), or of the file open as `fd`.
bool SetMode(const std::string& path, unsigned mode);
bool SetMode(int fd, unsigned mode);
// Gives the file's owner the right to write it, when that is missing (links followed), or to
// the file open as `fd`.
bool MakeOwnerWritable(const std::string& path);
bool MakeOwnerWritable(int fd);
// Creates a new file for writing, never one that exists (not even as a link) and never through
// a link: an invalid descriptor with errno when the name is taken or cannot be made.
TUniqueFd CreateNewFile(const std::string& path, unsigned mode);
// Opens the file for reading; an invalid descriptor with errno on failure.
TUniqueFd OpenForReading(const std::string& path);
// The size of the regular file open as `fd`; nullopt for anything else.
std::optional<std::int64_t> RegularFileSize(int fd);
// Reads at most `size` bytes into `data`, going on after an interruption: the bytes read (0 at
// the end), -1 on failure (errno set).
std::int64_t ReadSome(int fd, void* data, std::size_t size);
// Empties the file open as `fd` and sets its offset back to the start.
bool TruncateToStart(int fd);

// Starts writing `length` bytes of the file from `offset` to the disk without waiting for them,
// so that a later flush finds little left to do. Makes nothing durable by itself; a failure is
// left to that flush.
void StartWriteback(int fd, std::int64_t offset, std::int64_t length);

} // namespace tsv::platform
