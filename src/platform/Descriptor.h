#pragma once

#include "common/DateTime.h"
#include "platform/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Work on open descriptors. Like the system calls they stand for, these answer false (or an
// invalid descriptor, or -1) with errno set: the caller knows which file it holds and names it
// in its own message (TFileResult::FromErrno).
namespace tsv::platform {

// Creates a new file for writing, never one that exists (not even as a link) and never through
// a link.
TUniqueFd CreateNewFile(const std::string& path, unsigned mode);
// Opens the file for reading.
TUniqueFd OpenForReading(const std::string& path);

// Sets the last-write time of the file open as `fd` to `time` taken as local time (see
// SetFileLastWriteLocal in platform/Files.h); EOVERFLOW when it cannot be represented.
bool SetFileLastWriteLocal(int fd, TDateTime time);
// Sets the permission bits.
bool SetMode(int fd, unsigned mode);
// Gives the owner the right to write, when that is missing.
bool MakeOwnerWritable(int fd);
// The size of a regular file; nullopt for anything else.
std::optional<std::int64_t> RegularFileSize(int fd);

// Writes all of `data`, going on after interrupted or partial writes.
bool WriteAll(int fd, const char* data, std::size_t size);
// Writes all of `data` at `offset`, leaving the file's offset alone (threads may share `fd`).
bool WriteAllAt(int fd, const char* data, std::size_t size, std::int64_t offset);
// Reads at most `size` bytes into `data`, going on after an interruption: the bytes read (0 at
// the end), -1 on failure.
std::int64_t ReadSome(int fd, void* data, std::size_t size);
// Reads exactly `size` bytes from `offset` (going on after short reads); false at the file's end
// or on an error.
bool ReadAllAt(int fd, std::int64_t offset, char* data, std::size_t size);
// Empties the file and sets its offset back to the start.
bool TruncateToStart(int fd);
// Sets the offset to `offset`.
bool SeekTo(int fd, std::int64_t offset);
// Starts writing `length` bytes of the file from `offset` to the disk without waiting for them,
// so that a later flush finds little left to do. Makes nothing durable by itself; a failure is
// left to that flush.
void StartWriteback(int fd, std::int64_t offset, std::int64_t length);

} // namespace tsv::platform
