#pragma once

#include "platform/UniqueFd.h"

#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>

namespace tsv::platform {

// Resolution of names inside a folder that never leads out of it: a module's folder is
// written through names from the server, and a link that someone planted inside it (a
// subfolder pointing at /etc, say) must not carry a write elsewhere.

// Opens `relative` ("/" separators; empty or "." is the folder itself) beneath the folder open
// as `rootFd`, with openat's `flags` and `mode`. Where the kernel has openat2, links that stay
// inside are followed (RESOLVE_BENEATH) and one that leads out fails with EXDEV; elsewhere
// OpenBeneathByWalk does it. O_NOFOLLOW applies to the last part as openat has it. An invalid
// descriptor with errno on failure.
TUniqueFd OpenBeneath(int rootFd, std::string_view relative, int flags, mode_t mode = 0);

// The same by a walk through the parts, each opened without following a link: stricter than
// openat2 (no link is followed at all, ELOOP or ENOTDIR for one), for kernels without it.
TUniqueFd OpenBeneathByWalk(int rootFd, std::string_view relative, int flags, mode_t mode = 0);

// The folder that holds `relative` ("a/b" for "a/b/c.dll", "" for "c.dll") and its last part.
std::pair<std::string_view, std::string_view> SplitLastPart(std::string_view relative);

// Opens the folder at `path` (links followed) as a root for the functions here: a descriptor
// that allows no reading or writing of its own. Invalid with errno on failure.
TUniqueFd OpenFolder(const std::string& path);

// Opens `relative` beneath `rootFd` for reading when it is a regular file, without waiting on
// a FIFO or taking a terminal; invalid for anything else.
TUniqueFd OpenRegularFileBeneath(int rootFd, std::string_view relative);

// Removes the file or link that `relative` names beneath `rootFd`: a link goes as a link, a
// folder on the way that leads out is not gone through, a folder is left. False when nothing
// was removed.
bool RemoveFileBeneath(int rootFd, std::string_view relative);

// Whether `relative` names a file or link beneath `rootFd` (not a folder), found as
// RemoveFileBeneath would find it.
bool FileStandsBeneath(int rootFd, std::string_view relative);

// Creates every folder that `folders` names ("a/b": a, then a/b) beneath `rootFd`, none through
// a link that leads out. Existing ones are kept. On failure returns false with the relative
// path of the folder that could not be made (or reached) in `failed` and errno set.
bool MakeFoldersBeneath(int rootFd, std::string_view folders, std::string& failed);

} // namespace tsv::platform
