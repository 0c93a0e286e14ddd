#pragma once

#include "model/Modules.h"
#include "model/Reporter.h"
#include "model/Settings.h"
#include "platform/Environment.h"

#include <string>
#include <string_view>

namespace tsv {

// Name of the received obsolete-file list in TempDir.
inline constexpr std::string_view kObsoleteListFileName = "index.tsd-del";

// Removal is on unless DeleteFiles is exactly "no"; when it is off the list is not fetched.
bool DeleteFilesEnabled(const TSettings& settings);

// Server path of the module's obsolete-file list (fetched over HTTP whatever the protocol).
std::string ObsoleteListPath(const TProg& prog);

// Takes the fetched obsolete-file list (its bytes as received; none when the fetch failed, which
// is not reported): keeps a copy as tempDir + "index.tsd-del", then deletes every listed file
// that exists under prog.ProgramDirectory (a link as a link, nothing through a folder that
// leads out). Folders, missing files, files that cannot be deleted and names that leave the
// module folder are passed over silently; the updater's own files beside `updaterPath` are kept
// with "Ostrzeżenie: Pominięto plik programu Tessivane " + name + "!". Returns false, deleting
// nothing, only when the copy cannot be saved.
bool DeleteOldFiles(std::string_view fetchedBytes, const TSettings& settings, const TProg& prog,
                    const std::string& tempDir, TReporter& reporter,
                    const std::string& updaterPath = platform::ExecutablePath());

// True when the fetched list names a file that DeleteOldFiles would delete now: one that exists
// under prog.ProgramDirectory (not a folder, a safe name, not one of the updater's own files).
bool ListsInstalledFiles(std::string_view fetchedBytes, const TProg& prog,
                         const std::string& updaterPath = platform::ExecutablePath());

} // namespace tsv
