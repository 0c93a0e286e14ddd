#pragma once

#include "common/BinaryFile.h"

#include <string>

namespace tsv {

// The text stored under `key` in the version note our build embeds into its ELF executables:
// a note of owner "Tessivane" and type 1 whose descriptor holds NUL-terminated key/value pairs.
// "" when there is none or the file is damaged anywhere on the way.
std::string ReadElfVersionString(TBinaryFile& file, const std::string& key);

} // namespace tsv
