#pragma once

#include "common/Clock.h"
#include "common/DateTime.h"
#include "model/Modules.h"
#include "model/Reporter.h"
#include "model/RunState.h"
#include "model/UserInterface.h"
#include "platform/Environment.h"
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
    // one by one: a module's files then reach the disk with one flush. Copies of a batch that is
    // never committed are removed with it.
    platform::TStagedBatch* Staged = nullptr;
    // The downloads are not needed after their installation: they may be moved into place.
    bool MoveDownloads = false;
    // The running updater: its own files beside it are never replaced.
    std::string UpdaterPath = platform::ExecutablePath();
    // Set when a file that was to be installed could not be staged (its copy failed, or its
    // archive did not yield it): the module's staged copies are then discarded, none committed.
    bool StagingFailed = false;
    // The gauge's throttle.
    const TClock* Clock = &SystemClock();
};

// Installs FilesList[i]: unpacks the one file its archive is for when it came packed (in a
// folder of its own, no larger than Rozmiar), then copies the file over ProgramDirectory + Nazwa
// (by rename from a temporary sibling, never through a link leading out of the folder), keeping
// a replaced file's permission bits and giving it the index date as last-write time (local time;
// dates outside 1980..2107 leave the copy's own time). An entry with the skip marker is left
// alone; one that would replace the updater's own file is skipped with "Ostrzeżenie: Pominięto
// plik programu Tessivane " + Nazwa + "!". Failures are reported and set FileErrorOccurred.
void InstallFile(TInstallContext& ctx, std::size_t i);

// The size the index gives the file of download-list entry i once unpacked (the list itself
// holds a packed file's size); -1 when it is not known or 0.
std::int64_t UnpackedSize(const TProg& prog, std::size_t i);

// Gives the open file `fd` the index date `lastWrite` as last-write time (local time); dates
// outside 1980..2107 leave the file's own time. False when it cannot be set.
bool StampLastWrite(int fd, TDateTime lastWrite);

// Copies source over ProgramDirectory + `relative` ("/" separators) as ReplaceFileWithCopy does
// (or stages the copy in ctx.Staged), moving the gauge from ProgressBytes and adding the bytes
// copied to ProgressBytes. `lastWrite`, when given, becomes the target's last-write time before
// it appears. `moved`, when given, tells whether the source was moved rather than copied
// (ctx.MoveDownloads).
platform::TFileResult CopyWithProgress(TInstallContext& ctx, const std::string& source,
                                       const std::string& relative,
                                       std::optional<TDateTime> lastWrite, bool* moved = nullptr);

// Puts the staged copies of the module in place; a file that cannot be replaced is reported as
// a copy failure.
void CommitInstalledFiles(TInstallContext& ctx);

// The unzipper's per-entry progress: the gauge shows ProgressBytes + percent of UnzipSpan.
void AbUnZipperArchiveItemProgress(TInstallContext& ctx, int progress);

} // namespace tsv
