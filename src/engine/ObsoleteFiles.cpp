/*
 * Reads the fetched obsolete-file list and walks its names through one helper that either deletes
 * each file beneath the module folder or only checks that it exists. DeleteOldFiles saves a copy
 * of the list in the temp folder first and reports skipped updater files; ListsInstalledFiles
 * looks without deleting or reporting. Both open the module folder once and resolve every name
 * against that descriptor.
 */
#include "engine/ObsoleteFiles.h"

#include "common/Encoding.h"
#include "common/Paths.h"
#include "formats/ObsoleteList.h"
#include "formats/ServerNames.h"
#include "formats/ServerTree.h"
#include "formats/UpdaterFiles.h"
#include "platform/Beneath.h"

#include <fstream>

namespace tsv {
namespace {

// Goes through the list's names as DeleteOldFiles does; with `onlyLook` nothing is deleted and
// nothing reported. True when a listed file was there.
bool ForEachObsoleteFile(std::string_view fetchedBytes, const TProg& prog,
                         const std::string& updaterPath, TReporter* reporter, bool onlyLook) {
    // Without an absolute folder the names would be taken relative to wherever the process
    // stands.
    if (!IsAbsoluteFolder(prog.ProgramDirectory))
        return false;
    // Names are resolved against this open descriptor, not joined into path strings.
    const platform::TUniqueFd root = platform::OpenFolder(prog.ProgramDirectory);
    if (!root.Valid())
        return false;
    bool found = false;
    for (const std::string& name : ParseObsoleteList(DecodeServerText(fetchedBytes))) {
        // Unsafe names are passed over silently, in both modes.
        if (!IsSafeRelativeName(name))
            continue;
        if (IsUpdaterOwnFile(prog.ProgramDirectory, name, updaterPath)) {
            if (reporter != nullptr)
                reporter->WriteError("Ostrzeżenie: Pominięto plik programu Tessivane " + name +
                                     "!");
            continue;
        }
        const std::string relative = LinDir(name);
        if (onlyLook ? platform::FileStandsBeneath(root.Get(), relative)
                     : platform::RemoveFileBeneath(root.Get(), relative))
            found = true;
    }
    // When deleting, found only means some removal succeeded, which DeleteOldFiles ignores.
    return found;
}

} // namespace

bool DeleteFilesEnabled(const TSettings& settings) {
    // Only the exact lowercase "no" turns removal off; "No" or "NO" keep it on.
    return settings.DeleteFiles != "no";
}

std::string ObsoleteListPath(const TProg& prog) {
    return tree::ObsoleteListPath(prog.IndexFile);
}

bool DeleteOldFiles(std::string_view fetchedBytes, const TSettings& settings, const TProg& prog,
                    const std::string& tempDir, TReporter& reporter,
                    const std::string& updaterPath) {
    if (!DeleteFilesEnabled(settings))
        return true;
    {
        // The copy is saved before anything is deleted, so a failed save leaves every listed file
        // in place.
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
