#pragma once

#include "common/BinaryFile.h"

#include <string>

namespace tsv {

// The text stored under `key` in a PE file's version resource (VS_VERSIONINFO): the string
// table named by the first \VarFileInfo\Translation entry, or the first table when there is
// no translation. "" when there is none or the file is damaged anywhere on the way.
std::string ReadPeVersionString(TBinaryFile& file, const std::string& key);

} // namespace tsv
