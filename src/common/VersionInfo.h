#pragma once

#include <string>

namespace tsv {

// The text stored under `key` ("FileVersion", "ProductVersion", ...) in a program file's
// version information: a PE file's version resource (modules may be Windows programs) or the
// version note of our own ELF executables. "" when the path is empty, the file is missing, is
// neither kind, has no such text or is damaged; never throws for a file's content.
std::string GetVersionString(const std::string& path, const std::string& key);

} // namespace tsv
