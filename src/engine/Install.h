#pragma once

#include "common/DateTime.h"
#include "model/Modules.h"
#include "model/Reporter.h"
#include "model/RunState.h"
#include "model/UserInterface.h"
#include "platform/FileReplace.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tsv {

// What installing one module's files works on.
struct TInstallContext {
    TProg& Prog;                 // the current module: ProgramDirectory and FilesList
    std::string ModuleTempDir;   // the module's downloads, ending in "/"
    std::int64_t& ProgressBytes; // base of the gauge (kilobytes shown = bytes / 1024)
    TUserInterface& ui;
    TReporter& Reporter;
    TRunState& Run;
    std::int64_t UnzipSpan = 0; // progress span of the archive being unpacked
    // When set, the copies wait here for CommitInstalledFiles instead of replacing their targets
    // one by one: a module's files then reach the disk with one flush.
    std::vector<platform::TStagedFile>* Staged = nullptr;
    // The downloads are not needed after their installation: they may be moved into place.
    bool MoveDownloads = false;
};

// Installs FilesList[i]: unpacks its archive when it came packed, then copies the file over
// ProgramDirectory + Nazwa (by rename from a temporary sibling), keeping a replaced file's mode
// and giving it the index date as last-write time (local time; dates outside 1980..2107 leave
// the copy's own time). An entry with the skip marker is left alone. Failures are reported and
// set FileErrorOccurred; the other files of the run are installed regardless.
void InstallFile(TInstallContext& ctx, std::size_t i);

// Copies source over target as ReplaceFileWithCopy does, moving the gauge from ProgressBytes
// and adding the bytes copied to ProgressBytes. `lastWrite`, when given, becomes the target's
// last-write time before it appears. Returns false with a message on failure.
bool CopyWithProgress(TInstallContext& ctx, const std::string& source, const std::string& target,
                      std::optional<TDateTime> lastWrite, std::string& error);

// Puts the staged copies of the module in place; a file that cannot be replaced is reported as
// a copy failure.
void CommitInstalledFiles(TInstallContext& ctx);

// The unzipper's per-entry progress: the gauge shows ProgressBytes + percent of UnzipSpan.
void AbUnZipperArchiveItemProgress(TInstallContext& ctx, int progress);

} // namespace tsv
