#include "engine/Fetch.h"

#include "common/Text.h"
#include "engine/Index.h"
#include "engine/LimitLines.h"
#include "engine/ModulesList.h"
#include "engine/ObsoleteFiles.h"
#include "engine/SignedRelease.h"
#include "engine/TransferCause.h"
#include "engine/transfer/DebugMessages.h"
#include "formats/ServerTree.h"

namespace tsv {
namespace {

bool IsHttp(const TSettings& settings) {
    return settings.UpdateProtocol == "HTTP";
}

// A fatal failure of the index fetch: recorded with its cause, and the run is to end.
void IndexFetchFatal(TEngineScope& scope, std::string_view text, const std::string& cause) {
    scope.reporter.WriteErrorWithCause(text, cause);
    scope.run.ErrorOccurred = true;
}

} // namespace

void ReportCertificateFailure(TEngineScope& scope, const TTransferResult& result) {
    if (result.CertificateRejected)
        scope.reporter.WriteError("Błąd: Nie można zweryfikować certyfikatu serwera " +
                                  scope.transfer.ServerAddress() + " (" +
                                  CertificateCause(result.Certificate) + ")!");
}

bool FetchModulesList(TEngineScope& scope, TProgList& list) {
    const bool http = IsHttp(scope.settings);
    std::string body;
    TTransferResult result;
    bool listVerified = true;
    if (http) {
        result = scope.transfer.IdHTTP.FetchToMemory(tree::HttpPath(tree::kModulesList), body);
        scope.transfer.Progress.ProcessEvents(true);
        // Its signature over the same connection.
        if (result.Ok() && !SplitLines(body).empty())
            listVerified = VerifyModulesList(scope, http, body);
        scope.transfer.IdHTTP.Disconnect();
    } else {
        result = scope.transfer.IdFTP.FetchToMemory(tree::kModulesList, body);
        scope.transfer.Progress.ProcessEvents(true);
        if (result.Ok())
            listVerified = VerifyModulesList(scope, http, body);
    }

    if (result.HasMessage()) {
        ShowDebugMessage(scope.ui, scope.run,
                         http ? TDebugStep::ModulesListHttp : TDebugStep::ModulesListFtp,
                         result.Message);
        RecordTransferLimit(scope.reporter, result, tree::HttpPath(tree::kModulesList), false);
        // Nothing may come from a server that cannot prove its name.
        if (result.CertificateRejected) {
            ReportCertificateFailure(scope, result);
            return false;
        }
        // The configured modules are still worth updating.
        return true;
    }
    if (!result.Ok()) {
        scope.reporter.WriteError("Błąd: " + std::string(kModulesListError));
        return false;
    }
    // An HTTP server that answers with nothing is not the update server.
    if (http && SplitLines(body).empty()) {
        scope.ui.ShowMessage(kModulesListError, kErrorCaption, TMsgIcon::Error);
        // Nobody reads the box of an unattended run: its log must say why it stopped.
        if (scope.run.TaskMode)
            scope.reporter.WriteError("Błąd: " + std::string(kModulesListError));
        return false;
    }
    if (!listVerified)
        return false;
    MergeModulesList(body, list, scope.run);
    return true;
}

bool FetchIndex(TEngineScope& scope, TProg& prog, std::string_view moduleName,
                const std::string& moduleTempDir) {
    const std::string& protocol = scope.settings.UpdateProtocol;
    std::string body;
    TTransferResult result;
    if (protocol == "HTTP") {
        result = scope.transfer.IdHTTP.FetchToMemory(prog.IndexFile, body);
        scope.transfer.Progress.ProcessEvents(true);
        scope.transfer.IdHTTP.Disconnect();
    } else if (protocol == "FTP") {
        result = scope.transfer.IdFTP.FetchToMemory(prog.IndexFile, body);
        scope.transfer.Progress.ProcessEvents(true);
    }

    const std::string cause =
        TransferCause(result, protocol == "HTTP" ? PlaceOf(scope.transfer.IdHTTP)
                                                 : PlaceOf(scope.transfer.IdFTP));
    bool fatal = true;
    switch (result.Failure) {
    case TFailure::None:
        fatal = false;
        break;
    case TFailure::BindFailure:
        IndexFetchFatal(scope, "Błąd: Brak pliku index!", cause);
        break;
    case TFailure::SocketFailure:
        IndexFetchFatal(scope, "Błąd: Błąd połączenia z serwerem podczas pobierania pliku index!",
                        cause);
        break;
    case TFailure::TransferError:
        fatal = false;
        ShowDebugMessage(scope.ui, scope.run,
                         protocol == "HTTP" ? TDebugStep::IndexHttp : TDebugStep::IndexFtp,
                         result.Message);
        RecordTransferLimit(scope.reporter, result, prog.IndexFile, true);
        ReportCertificateFailure(scope, result);
        break;
    case TFailure::NoMessage:
        IndexFetchFatal(scope, "Błąd: Nieokreślony błąd podczas pobierania pliku index!", cause);
        break;
    }
    prog.IndexSha256.reset();
    if (result.Ok())
        prog.IndexSha256 = Sha256(body);
    // An index other than the one its signed manifest names is not read at all: the module is
    // refused and the run goes on without it.
    if (result.Ok() && !IndexMatchesRelease(scope, prog, body))
        return true;
    // Whatever arrived is kept and read; an index that did not arrive cannot be read and
    // LoadIndex says so, and why it did not arrive (a bound or a certificate said it already).
    const bool said = result.Limit != TLimit::None || result.CertificateRejected;
    const bool loaded =
        LoadIndex(body, moduleTempDir, moduleName, prog, scope.reporter, scope.run,
                  result.Failure == TFailure::TransferError && !said ? cause : std::string());
    return loaded && !fatal;
}

bool ReleaseDropsFiles(TEngineScope& scope, TProg& prog) {
    if (!DeleteFilesEnabled(scope.settings) || !IsHttp(scope.settings))
        return false;
    std::string body;
    if (prog.Release.Verified) {
        if (!FetchVerifiedObsoleteList(scope, prog))
            return false;
        body = prog.Release.ObsoleteList.value_or("");
    } else {
        const bool fetched = scope.transfer.IdHTTP.FetchToMemory(ObsoleteListPath(prog), body).Ok();
        scope.transfer.Progress.ProcessEvents(true);
        scope.transfer.IdHTTP.Disconnect();
        if (!fetched)
            return false;
    }
    return ListsInstalledFiles(body, prog);
}

void FetchAndDeleteOldFiles(TEngineScope& scope, const TProg& prog) {
    if (!DeleteFilesEnabled(scope.settings))
        return;
    std::string body;
    if (prog.Release.Verified) {
        // Fetched and checked against the manifest before anything of the module was installed.
        body = prog.Release.ObsoleteList.value_or("");
    } else if (ReleasesVerified(scope.settings) && !prog.Release.Unsigned) {
        // With the maker's key only a signed manifest vouches for a list (or, as a migration
        // aid, a module let through without signatures): nothing else deletes a file.
        return;
    } else {
        // The list always comes over HTTP; a module without one is the usual case.
        const TTransferResult result =
            scope.transfer.IdHTTP.FetchToMemory(ObsoleteListPath(prog), body);
        RecordTransferLimit(scope.reporter, result, ObsoleteListPath(prog), false);
        scope.transfer.Progress.ProcessEvents(true);
        scope.transfer.IdHTTP.Disconnect();
    }
    // A copy that cannot be saved deletes nothing; the update's result does not depend on the
    // removal, but the administrator learns that old files stayed.
    if (!DeleteOldFiles(body, scope.settings, prog, scope.run.WorkTempDir(), scope.reporter))
        scope.reporter.WriteError("Ostrzeżenie: Nie można zapisać pliku " + scope.run.TempDir +
                                  std::string(kObsoleteListFileName) +
                                  ", stare pliki nie zostały usunięte!");
}

} // namespace tsv
