#pragma once

#include "engine/EngineScope.h"
#include "model/Modules.h"

#include <cstdint>
#include <string>
#include <string_view>

// Verification of what the server publishes, when the installation holds the maker's public key
// (UpdatePublicKey): the modules list's signature, and per module a signed manifest beside the
// index that gives the size and SHA-256 of the index, its obsolete-file list and every file the
// index names. A module whose release cannot be verified is refused: nothing of it is installed
// or deleted, the run ends with a failure, and the other modules go on.
namespace tsv {

// Every release is checked when the installation holds the maker's key.
bool ReleasesVerified(const TSettings& settings);

// Fetches the modules list's signature the way the list came (`http`, else FTP) and checks the
// list's bytes against it. False: the list must not be used; "Błąd: Nie można zweryfikować
// listy modułów!" and the reason are recorded. A server without the signature passes only with
// AllowUnsignedModules.
bool VerifyModulesList(TEngineScope& scope, bool http, std::string_view list);

// Before the index is read: fetches the manifest (IndexFile + ".sums") and its signature
// (".sums.minisig") the way the index is fetched, and checks the signature, that its trusted
// comment names this module (case ignored), has not expired and is not older than the release
// last installed. Fills prog.Release (anew at every comparison), HeldBack when the release is
// shared with a part of the installations (formats/Rollout.h) that leaves out this one (by its
// UserID) and this one has not installed it yet. Without a key it only notes the module's name
// and there is no share. A server without them passes unverified only with
// AllowUnsignedModules, and only for a module that was never installed from a signed release. A
// record of the last release that cannot be read refuses the module. False: the module was
// refused.
bool FetchReleaseManifest(TEngineScope& scope, TProg& prog, std::string_view moduleName);

// The fetched index against the verified manifest (always true for an unverified release).
// False: the module was refused.
bool IndexMatchesRelease(TEngineScope& scope, TProg& prog, std::string_view indexBytes);

// For a verified release that will be installed, while removal is on: fetches the obsolete-file
// list now (over HTTP, as the removal would), checks it and keeps it for the removal after the
// installation. A list that does not arrive deletes nothing, as ever; one the manifest does not
// name is not fetched. False: the module was refused.
bool FetchVerifiedObsoleteList(TEngineScope& scope, TProg& prog);

// The manifest's entry for a download of `transferSize` bytes at `serverPath`; nullptr when it
// names no such file or gives another size. Decides nothing.
const TManifestEntry* FindReleaseEntry(const TProg& prog, const std::string& serverPath,
                                       std::int64_t transferSize);

// The manifest's entry for a download of `transferSize` bytes at `serverPath`; nullptr, with
// the module refused, when the manifest does not name it or gives another size. Only for a
// verified release.
const TManifestEntry* ReleaseEntryFor(TEngineScope& scope, TProg& prog,
                                      const std::string& serverPath, std::int64_t transferSize);

// A file of the module arrived other than its manifest says: the module is refused.
void RefuseChangedFile(TEngineScope& scope, TProg& prog, std::string_view serverPath);

// After the module's files were installed without a failure: its release's publication time is
// kept in the registry store, and an older release is refused from then on. A store that cannot
// be written gives a warning.
void AcceptRelease(TEngineScope& scope, const TProg& prog);

} // namespace tsv
