#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tsv {

// Percentage (0 to 100) of the entry being written.
using TUnzipItemProgress = std::function<void(int percent)>;

// Extracts every file entry of the ZIP archive into `baseFolder` (ending in "/", created when
// missing) under its file name alone: folder parts stored in the archive are dropped, folder
// entries are not written, an existing file of that name is replaced. An entry whose stored
// name is absolute or has a ".." part is not written at all. Names are read as UTF-8 when valid,
// else as Windows-1250. Returns false with a message when the archive cannot be read, an entry
// cannot be written or an entry was refused; the other entries are still extracted.
bool UnzipFlat(const std::string& archivePath, const std::string& baseFolder,
               const TUnzipItemProgress& progress, std::string& error);

// Whether the archive holds a file entry of that file name (in any stored folder) that
// UnzipFlat would write.
bool ArchiveHoldsFile(const std::string& archivePath, std::string_view fileName);

} // namespace tsv
