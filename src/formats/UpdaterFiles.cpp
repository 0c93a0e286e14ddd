/*
 * Decides whether a module file would hit the updater's own files: first by the file's name
 * against the fixed names and the running executable's name, and only then by whether its folder
 * is the updater's folder.
 */
#include "formats/UpdaterFiles.h"

#include "common/Paths.h"
#include "common/Text.h"
#include "platform/Files.h"

namespace tsv {

bool IsUpdaterFileName(std::string_view fileName, std::string_view ownExeName) {
    static constexpr std::string_view kOwnFiles[] = {
        kUpdaterExeName, kUpdaterCopyExeName, "Tessivane.ini", "Tessivane.log", "Tessivane.cmd"};
    for (const std::string_view own : kOwnFiles)
        if (SameTextIgnoringCase(fileName, own))
            return true;
    return !ownExeName.empty() && SameTextIgnoringCase(fileName, ownExeName);
}

bool IsUpdaterOwnFile(const std::string& moduleDir, std::string_view name,
                      const std::string& updaterPath) {
    const auto sep = name.find_last_of("\\/");
    // Only the last part is compared by name: for "sub\Tessivane.ini" the name is "Tessivane.ini"
    // and the folder is moduleDir + "sub/".
    const std::string_view file = sep == std::string_view::npos ? name : name.substr(sep + 1);
    // With no "/" in updaterPath, npos + 1 wraps to 0: the folder is empty and the whole path is
    // the executable's name.
    const auto slash = updaterPath.rfind('/');
    const std::string updaterDir = updaterPath.substr(0, slash + 1);
    const std::string exeName = updaterPath.substr(slash + 1);
    if (!IsUpdaterFileName(file, exeName))
        return false;
    const std::string folder =
        moduleDir + (sep == std::string_view::npos ? std::string() : LinDir(name.substr(0, sep)));
    // The folders are compared as file-system objects, not as text, so two spellings of one folder
    // still match.
    return platform::SameFile(folder, updaterDir);
}

} // namespace tsv
