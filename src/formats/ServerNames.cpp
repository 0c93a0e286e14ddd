#include "formats/ServerNames.h"

#include "common/Paths.h"

#include <climits>

namespace tsv {

bool IsSafeRelativeName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false; // "C:..." names a drive, relative or not
    if (name.find('\0') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        const auto sep = name.find_first_of("\\/", start);
        const auto part = name.substr(start, sep == std::string_view::npos ? sep : sep - start);
        if (part == "..")
            return false;
        if (sep == std::string_view::npos)
            break;
        start = sep + 1;
    }
    return true;
}

bool IsStorableName(std::string_view name, std::size_t folderLength) {
    // The most the updater adds to a file's own name: ".zip" and ".part-XXXXXXXX" of a download,
    // or "." and ".tsv-XXXXXX" of a staged copy.
    constexpr std::size_t kAdded = 18;
    if (folderLength + name.size() + kAdded >= PATH_MAX)
        return false;
    std::size_t start = 0;
    for (;;) {
        const auto sep = name.find_first_of("\\/", start);
        const bool last = sep == std::string_view::npos;
        const std::size_t length = (last ? name.size() : sep) - start;
        if (length + (last ? kAdded : 0) > NAME_MAX)
            return false;
        if (last)
            return true;
        start = sep + 1;
    }
}

std::string LocalPath(std::string_view folder, std::string_view serverName) {
    return std::string(folder) + LinDir(serverName);
}

} // namespace tsv
