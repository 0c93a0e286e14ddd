#pragma once

#include <string>
#include <string_view>

namespace tsv {

// A file name that the server supplies (index entry, obsolete-list line, program path, archive
// entry) may only name something inside the module's folder: it must not be absolute, carry a
// drive prefix, or have a ".." part. Both "\" and "/" count as separators.
bool IsSafeRelativeName(std::string_view name);

// `folder` (ending in "/") joined with a server name ("\" separators) in local form.
std::string LocalPath(std::string_view folder, std::string_view serverName);

} // namespace tsv
