#include "engine/Download.h"

#include "common/DateTime.h"
#include "common/Text.h"
#include "engine/DownloadNames.h"
#include "engine/Folders.h"
#include "engine/LimitLines.h"
#include "engine/SignedRelease.h"
#include "engine/transfer/DebugMessages.h"

namespace tsv {
namespace {

// A file the program cannot run without: an automatic run stops rather than skip it.
bool IsEssential(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    const std::string ext = ToUpper(name.substr(dot));
    return ext == ".EXE" || ext == ".DLL";
}

// The file's local end could not be bound. Returns true when the file counts as done.
bool DecideAfterBindFailure(TEngineScope& scope, TDane& e, bool packed,
                            const std::string& message) {
    const std::string& protocol = scope.settings.UpdateProtocol;
    if (!scope.run.TaskMode) {
        const std::string failure =
            packed ? "Błąd " + message + " na pliku " + e.Nazwa + "!"
                   : "Błąd " + protocol + " " + message + " na pliku " + e.Nazwa + "!";
        // Without a person to ask, aborting is the answer that installs nothing half-way.
        if (scope.ui.Ask(failure + "\nCzy chcesz przerwać instalację?", kDownloadQuestionCaption,
                         TAskButtons::YesNo, TMsgIcon::Warning, true)) {
            scope.run.StepFailed = true;
            return false;
        }
        e.Data = kSkipMarker;
        scope.run.FileErrorOccurred = true;
        if (!packed)
            scope.reporter.ErrorList.push_back(failure);
        return true;
    }

    e.Data = kSkipMarker;
    const std::string where =
        protocol + " " + message + " na pliku " + e.Nazwa + (packed ? ".zip" : "") + "!";
    if (IsEssential(e.Nazwa)) {
        scope.reporter.ErrorList.push_back("Błąd " + where);
        scope.run.StepFailed = true;
        scope.run.FileErrorOccurred = true;
    } else {
        scope.reporter.ErrorList.push_back("Ostrzeżenie " + where);
    }
    return false;
}

// Returns true when the failed file still counts as done.
bool HandleFailure(TEngineScope& scope, TDane& e, bool packed, const TTransferResult& result,
                   std::string_view serverPath) {
    if (result.Failure == TFailure::BindFailure) {
        ShowDebugMessage(scope.ui, scope.run,
                         packed ? TDebugStep::PackedBind : TDebugStep::PlainBind, result.Message);
        return DecideAfterBindFailure(scope, e, packed, result.Message);
    }
    if (result.IsSocketFailure()) {
        // The debug dialog only shows the failure: the file did not arrive, so debug mode must
        // not let the run install a stale or missing file as if it had.
        ShowDebugMessage(scope.ui, scope.run,
                         packed ? TDebugStep::PackedSocket : TDebugStep::PlainSocket,
                         result.Message);
        if (!packed || !scope.run.TaskMode)
            scope.reporter.WriteError("Błąd: Błąd połączenia z serwerem!");
        scope.run.StepFailed = true;
        return false;
    }
    RecordTransferLimit(scope.reporter, result, serverPath, true);
    scope.run.StepFailed = true;
    return false;
}

} // namespace

void DownloadFile(TEngineScope& scope, TProg& prog, const std::string& moduleTempDir,
                  std::size_t i) {
    TDane& e = prog.FilesList.at(i);
    const bool packed = e.Gzip == 1;
    const std::string serverPath = EntryServerPath(prog, e);
    // A verified release names every file it brings, with its size and SHA-256.
    const TManifestEntry* vouched = nullptr;
    if (prog.Release.Verified &&
        (vouched = ReleaseEntryFor(scope, prog, serverPath, e.Rozmiar)) == nullptr)
        return;

    // A folder that cannot be made is recorded there; the fetch below then fails on its own.
    CreateDirTree(prog.ProgramDirectory, e.Nazwa, scope.reporter, scope.run);
    CreateDirTree(moduleTempDir, e.Nazwa, scope.reporter, scope.run);

    const std::string localPath = EntryDownloadPath(moduleTempDir, e);
    TTransfer& transfer = scope.transfer;
    // An index whose size could not be read (or an entry of unknown packing) lists 0 bytes:
    // no size to hold the file to then; an empty result is refused at installation.
    const std::int64_t expected = vouched ? vouched->Size : e.Rozmiar > 0 ? e.Rozmiar : -1;
    const TSha256* digest = vouched ? &vouched->Sha256 : nullptr;
    const TTransferResult result =
        scope.settings.UpdateProtocol == "HTTP"
            ? transfer.IdHTTP.FetchToFile(serverPath, localPath, expected, digest)
            : transfer.IdFTP.FetchToFile(serverPath, localPath, expected, digest);
    transfer.Progress.ProcessEvents(true);

    // What arrived is not what the maker signed: the module is refused, the others go on.
    if (vouched && result.ContentMismatch) {
        RefuseChangedFile(scope, prog, serverPath);
        return;
    }
    if (result.Ok() || HandleFailure(scope, e, packed, result, serverPath))
        transfer.Progress.ProgressBytes += e.Rozmiar;
}

} // namespace tsv
