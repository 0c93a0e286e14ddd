#include "common/VersionInfo.h"

#include "common/BinaryFile.h"
#include "common/ElfVersionNote.h"
#include "common/PeVersionInfo.h"

#include <filesystem>
#include <system_error>

namespace tsv {

std::string GetVersionString(const std::string& path, const std::string& key) {
    if (path.empty() || key.empty())
        return {};
    // Only regular files: opening a FIFO or a device could block or never end.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return {};
    TBinaryFile file(path);
    const auto magic = file.Read(0, 4);
    if (!magic)
        return {};
    if (magic->compare(0, 2, "MZ") == 0)
        return ReadPeVersionString(file, key);
    if (*magic == "\x7F"
                  "ELF")
        return ReadElfVersionString(file, key);
    return {};
}

} // namespace tsv
