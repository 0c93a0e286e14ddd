#pragma once

#include <string>
#include <string_view>

namespace tsv {

// Local folder form: both separators become "/" and a trailing "/" is added; "" stays "".
std::string IsDir(std::string_view folder);
// A folder in local form that names its place from the root ("/..."); "" and relative folders
// would mean wherever the process stands.
bool IsAbsoluteFolder(std::string_view folder);
// Server form of a folder or name: every "\" becomes "/"; nothing is added or removed.
std::string LinDir(std::string_view name);
// Name under which a file is requested from the server: blanks and parentheses become "_",
// Polish letters lose their diacritics (except "Ę"/"ę").
std::string PlainFileName(std::string_view name);

} // namespace tsv
