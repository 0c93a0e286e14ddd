#pragma once

#include <cstdint>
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

// Extracts only the file entry whose file name (the stored folder part dropped) is `fileName`,
// the last one when there are several, to `targetPath`: the other entries are not written, so
// an archive cannot put anything beside or over other files. With sizeLimit >= 0 the entry is
// given up, and nothing of it left, as soon as it passes that many bytes. Returns false with a
// message, and writes nothing, when the archive cannot be read, holds no such entry, the entry
// cannot be written or passes the limit, or any entry's name leaves the folder.
bool UnzipEntry(const std::string& archivePath, std::string_view fileName,
                const std::string& targetPath, std::int64_t sizeLimit,
                const TUnzipItemProgress& progress, std::string& error);

// UnzipEntry for an archive held in memory, into `content`: the same entry, chosen by the same
// rules, within the same limit.
bool UnzipEntryToMemory(std::string_view archiveBytes, std::string_view fileName,
                        std::int64_t sizeLimit, std::string& content, std::string& error);

// Whether the archive holds a file entry of that file name (in any stored folder) that
// UnzipFlat would write.
bool ArchiveHoldsFile(const std::string& archivePath, std::string_view fileName);

} // namespace tsv
