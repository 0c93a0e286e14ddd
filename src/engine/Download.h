#pragma once

#include "engine/EngineScope.h"
#include "model/Modules.h"

#include <cstddef>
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
//   bound of the transfer ended it (more bytes than Rozmiar, a trickle) a line says which.
//
// With a verified release (prog.Release) the file must be the one its manifest names, of that
// size and SHA-256 (hashed as it arrives); otherwise the module is refused (ActSuccess 0, see
// SignedRelease.h) without StepFailed, and the download pass goes on with the other modules.
void DownloadFile(TEngineScope& scope, TProg& prog, const std::string& moduleTempDir,
                  std::size_t i);

} // namespace tsv
