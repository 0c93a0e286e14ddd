#include "engine/ObsoleteFiles.h"

#include "common/Encoding.h"
#include "common/Paths.h"
#include "engine/ServerNames.h"
#include "engine/UpdaterFiles.h"
#include "formats/ObsoleteList.h"
#include "platform/Beneath.h"

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tsv {
namespace {

// Deletes the file `relative` ("/" separators) names beneath the folder open as `root` (only
// looks for it with `onlyLook`), setting `found` when it is there: a link is removed as a link, a
// folder on the way that leads out is not gone through, a folder is passed over.
void FindOrDeleteBeneath(int root, const std::string& relative, bool onlyLook, bool& found) {
    const auto [folder, name] = platform::SplitLastPart(relative);
    const platform::TUniqueFd dir = platform::OpenBeneath(root, folder, O_PATH | O_DIRECTORY);
    const std::string file(name);
    struct stat st {};
    if (!dir.Valid() || ::fstatat(dir.Get(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISDIR(st.st_mode))
        return;
    found = true;
    if (!onlyLook)
        ::unlinkat(dir.Get(), file.c_str(), 0);
}

// Goes through the list's names as DeleteOldFiles does; with `onlyLook` nothing is deleted and
// nothing reported. True when a listed file was there.
bool ForEachObsoleteFile(std::string_view fetchedBytes, const TProg& prog,
                         const std::string& updaterPath, TReporter* reporter, bool onlyLook) {
    // Without a folder the names would be taken relative to wherever the process stands.
    if (prog.ProgramDirectory.empty())
        return false;
    const platform::TUniqueFd root(
        ::open(prog.ProgramDirectory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.Valid())
        return false;
    bool found = false;
    for (const std::string& name : ParseObsoleteList(DecodeServerText(fetchedBytes))) {
        if (!IsSafeRelativeName(name))
            continue;
        if (IsUpdaterOwnFile(prog.ProgramDirectory, name, updaterPath)) {
            if (reporter != nullptr)
                reporter->WriteError("Ostrzeżenie: Pominięto plik programu Tessivane " + name +
                                     "!");
            continue;
        }
        FindOrDeleteBeneath(root.Get(), LinDir(name), onlyLook, found);
    }
    return found;
}

} // namespace

bool DeleteFilesEnabled(const TSettings& settings) {
    return settings.DeleteFiles != "no";
}

std::string ObsoleteListPath(const TProg& prog) {
    return prog.IndexFile + "-del";
}

bool DeleteOldFiles(std::string_view fetchedBytes, const TSettings& settings, const TProg& prog,
                    const std::string& tempDir, TReporter& reporter,
                    const std::string& updaterPath) {
    if (!DeleteFilesEnabled(settings))
        return true;
    {
        std::ofstream copy(tempDir + std::string(kObsoleteListFileName),
                           std::ios::binary | std::ios::trunc);
        copy.write(fetchedBytes.data(), static_cast<std::streamsize>(fetchedBytes.size()));
        if (!copy.flush())
            return false;
    }
    ForEachObsoleteFile(fetchedBytes, prog, updaterPath, &reporter, false);
    return true;
}

bool ListsInstalledFiles(std::string_view fetchedBytes, const TProg& prog,
                         const std::string& updaterPath) {
    return ForEachObsoleteFile(fetchedBytes, prog, updaterPath, nullptr, true);
}

} // namespace tsv
