#pragma once

#include <string>
#include <string_view>

namespace tsv {

// A file name that the server supplies (index entry, obsolete-list line, program path, archive
// entry) may only name something inside the module's folder: it must not be absolute, carry a
// drive prefix, or have a ".." part. Both "\" and "/" count as separators.
bool IsSafeRelativeName(std::string_view name);

// Whether the file system can hold `name` below a folder of `folderLength` bytes with what the
// updater adds to it (a temporary sibling's prefix and suffix, ".zip"): no part longer than a
// file name may be (NAME_MAX, 255 bytes, less those additions for the file's own part) and
// the whole path within PATH_MAX. A name that fails would fail its whole module late, after
// folders were made for it.
bool IsStorableName(std::string_view name, std::size_t folderLength);

// `folder` (ending in "/") joined with a server name ("\" separators) in local form.
std::string LocalPath(std::string_view folder, std::string_view serverName);

} // namespace tsv
