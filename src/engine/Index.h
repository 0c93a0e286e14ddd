#pragma once

#include "common/DateTime.h"
#include "model/Modules.h"
#include "model/Reporter.h"
#include "model/RunState.h"

#include <string>
#include <string_view>

namespace tsv {

// Name of the received index in the module's temporary folder.
inline constexpr std::string_view kIndexFileName = "index.tsd";

// Reads a module's index text (already decoded to UTF-8; see ParseIndexFile for the format)
// into prog.ImageStringList, NazwaProgramu and WersjaProgramu. An index that is not readable
// as a whole gives false and an empty prog.ImageStringList (a valid header still sets the name
// and version).
//
// An entry whose name leaves the module folder (absolute, drive, "..") or that the file system
// cannot hold (IsStorableName: a part or the whole path too long) is left out with
// "Błąd: Niedozwolona nazwa pliku " + name + "!" and FileErrorOccurred, before any folder is
// made for it.
bool ParseIndex(std::string_view text, TProg& prog, TReporter& reporter, TRunState& run);

// Takes a fetched index (its bytes as received, possibly none after a failed fetch): keeps a
// copy as moduleTempDir + "index.tsd", decodes it (UTF-8 or Windows-1250) and parses it. An
// unreadable index records "Błąd: Nieprawidłowy plik index modułu " + moduleName + "!", sets
// ErrorOccurred and returns false: the caller then writes the log and the report and ends the
// run. The fetch itself, and its own reaction to a failure, come before this call. A failed
// fetch gives its `cause`, which follows that line ("Przyczyna: ").
bool LoadIndex(std::string_view fetchedBytes, const std::string& moduleTempDir,
               std::string_view moduleName, TProg& prog, TReporter& reporter, TRunState& run,
               const std::string& cause = {});

// True when indexDate is later than localDate by at least one minute.
bool IsNewer(TDateTime indexDate, TDateTime localDate);

// Adds ImageStringList[position] to the entries to fetch and its transfer size (RozmiarGzip
// for a packed entry, Rozmiar otherwise) to FilesSize.
void AddNewFile(TProg& prog, std::int32_t position);

// Chooses the index entries to fetch: those missing under ProgramDirectory and those the index
// dates at least one minute later than the installed file (last-write time, local, rounded
// down to even seconds). Sizes play no part. Callers reset FilesCount and FilesSize first.
void CompareFiles(TProg& prog);

} // namespace tsv
