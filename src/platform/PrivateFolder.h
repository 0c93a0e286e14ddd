#pragma once

#include "platform/UniqueFd.h"

#include <string>

namespace tsv::platform {

enum class TPrivateFolderResult {
    Ready,      // exists now, a real folder of ours, mode 0700
    NotCreated, // could not be created
    Unsafe,     // a symlink, not a folder, owned by another user or writable by others
};

// Makes `path` (no trailing "/") a folder only this user can use: creates it 0700, or accepts an
// existing folder that is ours and not writable by group or others (and then tightens it to 0700).
// A shared temporary area must not let another user plant or read what the updater downloads.
[[nodiscard]] TPrivateFolderResult EnsurePrivateFolder(const std::string& path);
// The same for `name` in the folder open as `dirFd`.
[[nodiscard]] TPrivateFolderResult EnsurePrivateFolderAt(int dirFd, const std::string& name);

// A folder whose every level, from "/" down to the folder itself, only root or this user can
// change: each owned by root or the user and not writable by group or others unless sticky (as
// sshd's StrictModes asks of a user's files). Whoever owns a level could otherwise swap what lies
// below it between a check and a use.
struct TCheckedFolder {
    TUniqueFd Fd;       // the folder itself, opened by the walk that checked it; invalid: refused
    std::string Path;   // its real path (links resolved), ending in "/"
    std::string Unsafe; // on refusal: the first level that failed the check (or the path given)
};

// Resolves `path`'s links, then walks its real path from "/" without following any link (one
// that appears meanwhile is refused) and checks each level. The folder must exist.
TCheckedFolder OpenCheckedFolder(const std::string& path);

} // namespace tsv::platform
