#pragma once

#include "common/Sha256.h"
#include "engine/EngineScope.h"
#include "engine/Folders.h"
#include "engine/transfer/TransferResult.h"
#include "engine/transfer/TransferSink.h"
#include "model/Modules.h"
#include "platform/StagedBatch.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tsv {

// Caption of the question asked when a file cannot be downloaded in the wizard.
inline constexpr std::string_view kDownloadQuestionCaption = "Błąd programu";

// Downloads prog.FilesList[i] (plain, or packed as Nazwa + ".zip") to EntryDownloadPath under
// moduleTempDir, first creating its subfolders there and under ProgramDirectory. HTTP when the
// protocol is "HTTP", FTP otherwise; the connection stays open. The file must arrive whole and
// of the list's size (Rozmiar). When it counts as done its size is added to ProgressBytes.
//
// Failures:
// - bind failure ("Błąd 6: "/"Błąd 8: " in debug mode): the wizard asks whether to abort (Yes:
//   StepFailed; No: the entry gets the skip marker and FileErrorOccurred, and counts as done);
//   an automatic run skips the entry (skip marker, not done) with an "Ostrzeżenie " line in
//   ErrorList, except that a .EXE or .DLL is essential: a "Błąd " line, StepFailed and
//   FileErrorOccurred;
// - socket failure ("Błąd 5: "/"Błąd 7: " in debug mode): "Błąd: Błąd połączenia z serwerem!"
//   (a packed entry only in the wizard) and StepFailed; the file was not downloaded, so it never
//   counts as done, debug mode or not;
// - any other failure (missing file, refused connection, wrong size, ...): StepFailed; when a
//   bound of the transfer ended it (more bytes than Rozmiar, a trickle) a line says which, else
//   "Błąd: Nieokreślony błąd podczas pobierania pliku " + server path + "!".
// Each line is followed by "Przyczyna: " and what the transfer ran into (TransferCause); a bind
// failure's lines carry that text where the transfer's message was.
//
// With a verified release (prog.Release) the file must be the one its manifest names, of that
// size and SHA-256 (hashed as it arrives); otherwise the module is refused (ActSuccess 0, see
// SignedRelease.h) without StepFailed, and the download pass goes on with the other modules.
// With `folders` the file's subfolders are made once per pass, not once per file.
// With `staged` (the module's batch, rooted at ProgramDirectory) a plain file goes straight into
// a staged copy beside its target instead, already given its mode and time; InstallFile adopts
// it. Where no such copy can be made the file goes to moduleTempDir as without. A large file's
// copy (kKeptPartialMinSize or more) carries a record (PartialDownload.h) while it is written;
// when its download fails it stays, with the record, for a later run to go on from (a copy of
// it the batch was offered is continued from its length).
void DownloadFile(TEngineScope& scope, TProg& prog, const std::string& moduleTempDir, std::size_t i,
                  TMadeFolders* folders = nullptr, platform::TStagedBatch* staged = nullptr);

// DownloadFile in two halves, for transfers that run side by side (TDownloadWindow): the plan is
// made when the transfer starts, the decision taken when its result is final, in list order.
struct TDownloadPlan {
    TProg* Prog = nullptr;
    std::size_t Index = 0;
    std::string ServerPath;
    std::string LocalPath;
    std::int64_t ExpectedSize = -1;  // -1: no size to hold the file to
    const TSha256* Sha256 = nullptr; // the manifest's digest (a verified release)
    // The verified release does not name the file with this size: nothing is fetched, and the
    // decision refuses the module.
    bool Unvouched = false;
    // The staged copy the file goes into straight (its Fd valid), and the batch that holds it.
    TDirectTarget Direct;
    platform::TStagedBatch* Staged = nullptr;
    std::size_t StagedId = 0;
    bool Described = false; // the copy has its record: a failed download keeps it
};

// What DownloadFile does before the transfer: the manifest's entry, the file's subfolders.
TDownloadPlan PlanDownload(TEngineScope& scope, TProg& prog, const std::string& moduleTempDir,
                           std::size_t i, TMadeFolders* folders = nullptr,
                           platform::TStagedBatch* staged = nullptr);
// What DownloadFile does with the transfer's result (unused for an unvouched plan).
void DecideDownload(TEngineScope& scope, const TDownloadPlan& plan, const TTransferResult& result);

} // namespace tsv
