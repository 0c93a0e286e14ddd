#pragma once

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
TPrivateFolderResult EnsurePrivateFolder(const std::string& path);

} // namespace tsv::platform
