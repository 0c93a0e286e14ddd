#pragma once

#include <string>

namespace tsv::platform {

// Removes the folder at `path` with everything in it. Symbolic links are removed as links and
// never followed, so nothing outside the folder is touched even if a link inside points
// elsewhere; a link at `path` itself is removed alone. Read-only files go as well; an entry that
// cannot be removed is left, and so are the folders above it. True when `path` is gone.
bool RemoveTree(const std::string& path);

} // namespace tsv::platform
