#pragma once

#include "ServerFiles.h"
#include "formats/IndexFile.h"

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tsv::server {

// One file of a release folder as the index will name it.
struct TReleaseFile {
    std::filesystem::path Source;
    std::time_t Modified = 0; // of the released file, also stamped on its archive entry
    TDane Entry;
    std::string ServerName; // relative to the module's server folder, without ".zip"
};

// True when `s` holds a control character, which no line of a list may.
bool HasControl(std::string_view s);

// The regular files below `from`, sorted by their index name ("\" separators). TUsageError when
// the folder is missing; TToolError for a name the index cannot hold in `encoding`.
std::vector<TReleaseFile> ScanRelease(const std::filesystem::path& from, TListEncoding encoding);

// TToolError when two release files would share one server or installed name (letter case
// ignored, as on Windows).
void CheckDistinct(const std::vector<TReleaseFile>& files);

} // namespace tsv::server
