#pragma once

#include "common/DateTime.h"
#include "platform/FileResult.h"

#include <cstdint>
#include <string>

// Files by name. A question (is it there? the same file?) answers bool; an operation that can
// fail returns TFileResult, or TFileValue when it also gives a value: the category and a message
// that names the file. What works on an open descriptor is in platform/Descriptor.h.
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
// is no file). A file that exists but cannot be opened for reading fails (Source): the caller
// must not mistake it for an empty or missing file.
TFileValue<std::int64_t> FileSizeByName(const std::string& path);

// The file's last-write time in local time, with the seconds rounded down to an even number
// (the two-second resolution the index dates are compared at). Fails (Source) when the file is
// missing or its time cannot be read.
TFileValue<TDateTime> GetFileLastWriteLocal(const std::string& path);
// Sets the file's last-write time to `time` taken as local time, to the second (milliseconds
// dropped); the access time stays. Refused when the time cannot be represented; Target when
// the file is missing or the system refuses.
TFileResult SetFileLastWriteLocal(const std::string& path, TDateTime time);

// The whole regular file at `path`. Fails (Source) with SystemError the file's own (ENOENT, EACCES,
// ELOOP...), EINVAL for something that is not a regular file (a FIFO is never waited on), EFBIG
// when it holds more than `limit` bytes.
TFileValue<std::string> ReadSmallFile(const std::string& path, std::size_t limit);

// Removes the file (or link) of that name.
TFileResult RemoveFile(const std::string& path);
// Removes the folder when it is empty.
TFileResult RemoveEmptyFolder(const std::string& path);
// Makes a new folder, mode 0700, from `pattern`, whose last six characters are "XXXXXX": the
// name made.
TFileValue<std::string> MakeUniqueFolder(const std::string& pattern);
// Sets the permission bits of the file (links followed).
TFileResult SetMode(const std::string& path, unsigned mode);
// Gives the file's owner the right to write it, when that is missing (links followed).
TFileResult MakeOwnerWritable(const std::string& path);

} // namespace tsv::platform
