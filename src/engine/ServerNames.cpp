/*
 * Checks server-supplied names against leaving the module folder, and joins a name onto a folder
 * in local form.
 */
#include "engine/ServerNames.h"

#include "common/Paths.h"

namespace tsv {

bool IsSafeRelativeName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false; // "C:..." names a drive, relative or not
    if (name.find('\0') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    // The `<=` also checks the part after the last separator; for "a/.." the parts "a" and ".."
    // are seen, and the name is refused.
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

std::string LocalPath(std::string_view folder, std::string_view serverName) {
    return std::string(folder) + LinDir(serverName);
}

} // namespace tsv
