#pragma once

#include "engine/EngineScope.h"
#include "model/Modules.h"

#include <string>
#include <string_view>

namespace tsv {

inline constexpr std::string_view kModulesListError = "Błąd pobierania informacji o modułach!";

// A transfer failed because the HTTPS server's certificate could not be verified: records
// "Błąd: Nie można zweryfikować certyfikatu serwera " + address + " (" + reason + ")!".
// Anything else records nothing.
void ReportCertificateFailure(TEngineScope& scope, const TTransferResult& result);

// Fetches "Tessivane/ModulesList.tsm" and merges it into `list`. HTTP: from ServerAddress,
// closing the connection afterwards; FTP (any other protocol): connecting when needed, the
// connection stays open. A failure that carries a message shows "Błąd 3: " (HTTP) or "Błąd 4: "
// (FTP) in debug mode and start-up goes on with the configured modules (with a warning line
// when a bound of the transfer ended the fetch). Returns false when
// start-up must stop at once: an HTTP list without any line (an error box saying
// kModulesListError), a failure without a message (recorded as "Błąd: " + kModulesListError),
// a server whose certificate cannot be verified (ReportCertificateFailure), or, with releases
// verified, a list whose signature does not verify (VerifyModulesList).
bool FetchModulesList(TEngineScope& scope, TProgList& list);

// Fetches prog.IndexFile (HTTP only for "HTTP", closing the connection; FTP only for "FTP",
// connecting when needed; any other protocol fetches nothing) and reads it with LoadIndex. A
// bind or socket failure, or one without a message, is fatal: its error is recorded and
// ErrorOccurred set. Another failure shows "Błąd 1: " (HTTP) or "Błąd 2: " (FTP) in debug mode
// (and records the bound that ended it, if one did).
// Whatever arrived (nothing after a failure) then goes to LoadIndex, which records an index
// that cannot be read. With a verified release an index that differs from its manifest is not
// read: the module is refused (ActSuccess 0) and true returned. Returns false when the run must
// end: the caller writes the log and the report.
bool FetchIndex(TEngineScope& scope, TProg& prog, std::string_view moduleName,
                const std::string& moduleTempDir);

// When DeleteFilesEnabled: fetches the module's obsolete-file list over HTTP whatever the
// protocol (closing the connection) and calls DeleteOldFiles with it (tempDir = run.TempDir).
// A failed fetch deletes nothing and is passed over silently, unless a bound of the transfer
// ended it: a warning line then says which. A verified release uses the list that
// FetchVerifiedObsoleteList checked before the installation; with releases verified
// (UpdatePublicKey) a module whose release was not verified fetches and deletes nothing, unless
// it was let through without signatures (AllowUnsignedModules).
void FetchAndDeleteOldFiles(TEngineScope& scope, const TProg& prog);

// A release that brings no file may still drop some: true when its obsolete-file list names a file
// that is installed (ListsInstalledFiles), so that the release is installed like any other. Looked
// at only over HTTP with DeleteFilesEnabled (the list comes over HTTP; an FTP installation is not
// held up by a server it does not use). With a verified release the list is checked against the
// manifest (FetchVerifiedObsoleteList), which may refuse the module.
bool ReleaseDropsFiles(TEngineScope& scope, TProg& prog);

} // namespace tsv
