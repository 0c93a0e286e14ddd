#include "engine/SignedRelease.h"

#include "common/DateTime.h"
#include "common/Minisign.h"
#include "common/Text.h"
#include "engine/LimitLines.h"
#include "engine/ModulesList.h"
#include "engine/ObsoleteFiles.h"
#include "formats/ModulesListFile.h"
#include "formats/Rollout.h"
#include "formats/ServerTree.h"
#include "platform/Registry.h"

#include <charconv>
#include <ctime>

namespace tsv {
namespace {

// Where the publication time of the release last installed is kept, one value per module.
constexpr std::string_view kAcceptedHive = "HKEY_LOCAL_MACHINE";
constexpr std::string_view kAcceptedKey = "SOFTWARE\\QUORINDALE\\Tessivane\\Releases";

// `fatal`: what did not arrive fails the module or the list (a bound that ended the fetch is
// then an error line, else a warning).
TTransferResult FetchText(TEngineScope& scope, bool http, const std::string& path,
                          std::string& body, bool fatal) {
    TTransferResult result = http ? scope.transfer.IdHTTP.FetchToMemory(path, body)
                                  : scope.transfer.IdFTP.FetchToMemory(path, body);
    RecordTransferLimit(scope.reporter, result, path, fatal);
    scope.transfer.Progress.ProcessEvents(true);
    return result;
}

void RefuseList(TEngineScope& scope, const std::string& reason) {
    scope.reporter.WriteErrorWithCause("Błąd: Nie można zweryfikować listy modułów!", reason);
}

// The module takes no further part in the run: nothing of it is downloaded any more, installed
// or deleted, and the run ends with a failure.
bool Refuse(TEngineScope& scope, TProg& prog, const std::string& reason) {
    scope.reporter.WriteErrorWithCause(
        "Błąd: Nie można zweryfikować plików modułu " + prog.Release.Module + "!", reason);
    prog.ActSuccess = TActSuccess::NotSelected;
    prog.Release.Verified = false;
    scope.run.FileErrorOccurred = true;
    return false;
}

// `signed_` names the file as what was signed ("manifest"), `of` as whose signature it is
// ("manifestu").
std::string SignatureProblem(const minisign::TVerifyResult& verified, const std::string& signed_,
                             const std::string& of) {
    return verified.Status == minisign::TVerifyStatus::WrongKey
               ? signed_ + " podpisano innym kluczem"
               : "podpis " + of + " jest nieprawidłowy";
}

// A registry value name for the module: case folded, as modules are matched; bytes that a value
// name cannot hold become %XX.
std::string AcceptedValueName(std::string_view module) {
    const std::string name = PercentEncode(ToLower(module), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c >= 0x80;
    });
    return name.empty() ? "%" : name;
}

// What the registry store says of the release last installed.
struct TAcceptedRelease {
    bool Recorded = false;
    std::int64_t Published = 0;
    std::string Unreadable; // the record's path when it stands there but says nothing usable
};

// The record holds a decimal number of seconds; a few bytes suffice.
constexpr std::size_t kMaxAcceptedBytes = 64;

TAcceptedRelease AcceptedPublished(std::string_view module) {
    const auto read = platform::ReadSmallRegistryValue(
        kAcceptedHive, kAcceptedKey, AcceptedValueName(module), kMaxAcceptedBytes);
    TAcceptedRelease accepted;
    if (!read.Exists)
        return accepted;
    accepted.Recorded = true;
    // Line ends and blanks around the number, as an editor leaves them, still count.
    const std::string_view text = read.Content ? Trim(*read.Content) : std::string_view();
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), accepted.Published);
    if (!read.Content || text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        accepted.Published < 0)
        accepted.Unreadable = read.Path;
    return accepted;
}

// The reason that refuses a module whose record cannot be read: a guard that fails open would
// let an older signed release replay silently.
std::string UnreadableRecord(const TAcceptedRelease& accepted) {
    return "zapis ostatnio zainstalowanego wydania (" + accepted.Unreadable +
           ") jest nieprawidłowy";
}

std::string LocalTimeText(std::int64_t unixTime) {
    return FormatDateTime("yyyy-mm-dd hh:nn",
                          DateTimeFromUnixLocal(static_cast<std::time_t>(unixTime)));
}

bool Matches(const TManifestEntry& entry, std::string_view bytes) {
    return entry.Size == static_cast<std::int64_t>(bytes.size()) && entry.Sha256 == Sha256(bytes);
}

// The bytes of a small server file against the manifest's entry for it.
bool CheckAgainstManifest(TEngineScope& scope, TProg& prog, const std::string& path,
                          std::string_view bytes) {
    const TManifestEntry* entry = prog.Release.Manifest.Find(path);
    if (entry == nullptr)
        return Refuse(scope, prog, "brak pliku " + path + " w manifeście");
    if (!Matches(*entry, bytes))
        return Refuse(scope, prog, "plik " + path + " różni się od manifestu");
    return true;
}

} // namespace

bool ReleasesVerified(const TSettings& settings) {
    return !Trim(settings.UpdatePublicKey).empty();
}

bool VerifyModulesList(TEngineScope& scope, bool http, std::string_view list) {
    if (!ReleasesVerified(scope.settings))
        return true;
    const auto key = minisign::ParsePublicKey(scope.settings.UpdatePublicKey);
    if (!key) {
        RefuseList(scope, "klucz UpdatePublicKey jest nieprawidłowy");
        return false;
    }
    const std::string path(tree::kModulesListSignature);
    std::string signature;
    if (!FetchText(scope, http, http ? tree::HttpPath(path) : path, signature, true).Ok()) {
        if (scope.settings.AllowUnsignedModules)
            return true;
        RefuseList(scope, "brak podpisu " + path);
        return false;
    }
    const auto verified = minisign::Verify(*key, signature, list);
    if (!verified) {
        RefuseList(scope, SignatureProblem(verified, "listę modułów", "listy modułów"));
        return false;
    }
    // A signature of another file by the same key must not pass for the list's.
    if (minisign::TrustedCommentField(verified.TrustedComment, "file") != kModulesListSignedName) {
        RefuseList(scope, "podpis nie dotyczy listy modułów");
        return false;
    }
    return true;
}

bool FetchReleaseManifest(TEngineScope& scope, TProg& prog, std::string_view moduleName) {
    prog.Release = {};
    prog.Release.Module = std::string(moduleName);
    const std::string& protocol = scope.settings.UpdateProtocol;
    // Another protocol fetches no index either, and the run ends there.
    if (!ReleasesVerified(scope.settings) || (protocol != "HTTP" && protocol != "FTP"))
        return true;
    const auto key = minisign::ParsePublicKey(scope.settings.UpdatePublicKey);
    if (!key)
        return Refuse(scope, prog, "klucz UpdatePublicKey jest nieprawidłowy");

    const bool http = protocol == "HTTP";
    const std::string path = tree::ManifestPath(prog.IndexFile);
    std::string manifestText, signature;
    const bool fetched = FetchText(scope, http, path, manifestText, true).Ok() &&
                         FetchText(scope, http, tree::SignaturePath(path), signature, true).Ok();
    const TAcceptedRelease accepted = AcceptedPublished(moduleName);
    if (!accepted.Unreadable.empty())
        return Refuse(scope, prog, UnreadableRecord(accepted));
    if (!fetched) {
        // Stripping the signatures must not be a way around them: the migration aid covers only
        // modules never installed from a signed release.
        if (scope.settings.AllowUnsignedModules && !accepted.Recorded) {
            prog.Release.Unsigned = true;
            return true;
        }
        return Refuse(scope, prog, "brak podpisanego manifestu " + path);
    }
    const auto verified = minisign::Verify(*key, signature, manifestText);
    if (!verified)
        return Refuse(scope, prog, SignatureProblem(verified, "manifest", "manifestu"));
    const auto comment = ParseManifestComment(verified.TrustedComment);
    if (!comment)
        return Refuse(scope, prog, "podpis manifestu nie opisuje wydania modułu");
    if (!SameTextIgnoringCase(comment->Module, moduleName))
        return Refuse(scope, prog, "manifest dotyczy modułu " + comment->Module);
    if (scope.clock.UnixNow() >= comment->Expires)
        return Refuse(scope, prog, "manifest wygasł " + LocalTimeText(comment->Expires));
    // An older signed release, replayed, would take back what the newer one brought.
    if (comment->Published < accepted.Published)
        return Refuse(scope, prog, "manifest jest starszy niż ostatnio zainstalowany");
    auto manifest = ParseManifest(manifestText);
    if (!manifest)
        return Refuse(scope, prog, "manifest jest nieprawidłowy");
    prog.Release.Verified = true;
    prog.Release.Manifest = std::move(*manifest);
    prog.Release.Published = comment->Published;
    prog.Release.Version = comment->Version;
    // A share narrowed after this installation took the release does not take it back (nor its
    // repairs); the share is read only from a signature that verified.
    prog.Release.HeldBack = comment->Published > accepted.Published &&
                            !InRollout(scope.run.UserID, moduleName, comment->Rollout);
    return true;
}

bool IndexMatchesRelease(TEngineScope& scope, TProg& prog, std::string_view indexBytes) {
    if (!prog.Release.Verified)
        return true;
    return CheckAgainstManifest(scope, prog, prog.IndexFile, indexBytes);
}

bool FetchVerifiedObsoleteList(TEngineScope& scope, TProg& prog) {
    if (!prog.Release.Verified || !DeleteFilesEnabled(scope.settings))
        return true;
    const std::string path = ObsoleteListPath(prog);
    if (prog.Release.Manifest.Find(path) == nullptr)
        return true; // the release has no list: nothing is deleted
    std::string body;
    const bool fetched = FetchText(scope, true, path, body, false).Ok();
    scope.transfer.IdHTTP.Disconnect();
    if (!fetched)
        return true;
    if (!CheckAgainstManifest(scope, prog, path, body))
        return false;
    prog.Release.ObsoleteList = std::move(body);
    return true;
}

const TManifestEntry* FindReleaseEntry(const TProg& prog, const std::string& serverPath,
                                       std::int64_t transferSize) {
    const TManifestEntry* entry = prog.Release.Manifest.Find(serverPath);
    return entry != nullptr && entry->Size == transferSize ? entry : nullptr;
}

const TManifestEntry* ReleaseEntryFor(TEngineScope& scope, TProg& prog,
                                      const std::string& serverPath, std::int64_t transferSize) {
    const TManifestEntry* entry = prog.Release.Manifest.Find(serverPath);
    if (entry == nullptr) {
        Refuse(scope, prog, "brak pliku " + serverPath + " w manifeście");
        return nullptr;
    }
    if (entry->Size != transferSize) {
        RefuseChangedFile(scope, prog, serverPath);
        return nullptr;
    }
    return entry;
}

void RefuseChangedFile(TEngineScope& scope, TProg& prog, std::string_view serverPath) {
    Refuse(scope, prog, "plik " + std::string(serverPath) + " różni się od manifestu");
}

void AcceptRelease(TEngineScope& scope, const TProg& prog) {
    if (!prog.Release.Verified)
        return;
    if (!platform::CreateRegistryKey(kAcceptedHive, kAcceptedKey) ||
        !platform::WriteRegistryValue(kAcceptedHive, kAcceptedKey,
                                      AcceptedValueName(prog.Release.Module),
                                      std::to_string(prog.Release.Published)))
        scope.reporter.WriteError("Ostrzeżenie: Nie można zapisać czasu publikacji modułu " +
                                  prog.Release.Module + "!");
}

} // namespace tsv
