// The updater brings a newer copy of itself before it touches any module, and hands over to it
// only when the maker's signature vouches for that very version.
#include "runs/SelfUpdate.h"

#include "common/Minisign.h"
#include "engine/Fetch.h"
#include "engine/LimitLines.h"
#include "engine/RunningPrograms.h"
#include "engine/TransferCause.h"
#include "engine/Unzip.h"
#include "engine/transfer/DebugMessages.h"
#include "formats/ServerTree.h"
#include "formats/UpdateVer.h"
#include "formats/UpdaterFiles.h"
#include "platform/Descriptor.h"
#include "platform/FileReplace.h"
#include "platform/Files.h"
#include "platform/Launch.h"
#include "reporting/WriteReport.h"
#include "runs/HandOver.h"

#include <charconv>
#include <cmath>
#include <fstream>

namespace tsv {

namespace {

constexpr const char* kUnverified = "Ostrzeżenie: Nie można zweryfikować nowej wersji programu "
                                    "Tessivane!";
constexpr const char* kNotFetched = "Ostrzeżenie: Nie udało się pobrać nowej wersji programu "
                                    "Tessivane!";
constexpr const char* kNotWritten = "Ostrzeżenie: Nie udało się zapisac nowej wersji programu "
                                    "Tessivane!";

bool SaveText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

std::optional<double> ParseNumber(const std::string& text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

TTransferResult FetchUpdaterFile(TSession& s, std::string_view treePath, std::string& body) {
    // The same paths on every server; over FTP relative to the login folder.
    if (s.settings.UpdateProtocol == "HTTP") {
        auto result = s.transfer.IdHTTP.FetchToMemory(tree::HttpPath(treePath), body);
        s.ui.ProcessEvents();
        s.transfer.IdHTTP.Disconnect();
        return result;
    }
    auto result = s.transfer.IdFTP.FetchToMemory(treePath, body);
    s.ui.ProcessEvents();
    s.transfer.IdFTP.Disconnect();
    return result;
}

TTransferResult FetchUpdaterArchive(TSession& s, const std::string& localPath) {
    if (s.settings.UpdateProtocol == "HTTP") {
        auto result =
            s.transfer.IdHTTP.FetchToFile(tree::HttpPath(tree::kUpdaterArchive), localPath);
        s.transfer.IdHTTP.Disconnect();
        return result;
    }
    auto result = s.transfer.IdFTP.FetchToFile(tree::kUpdaterArchive, localPath);
    s.ui.ProcessEvents();
    s.transfer.IdFTP.Disconnect();
    return result;
}

bool VerifyUpdaterArchive(TSession& s, const std::string& archivePath, double offeredVersion) {
    const auto key = minisign::ParsePublicKey(s.settings.UpdatePublicKey);
    if (!key)
        return false;
    std::string signature;
    if (!FetchUpdaterFile(s, tree::kUpdaterArchiveSignature, signature).Ok())
        return false;
    const auto verified = minisign::VerifyFile(*key, signature, archivePath);
    if (!verified)
        return false;
    // An older signed archive must not pass for the version Update.ver offers.
    const auto signedVersion = minisign::TrustedCommentField(verified.TrustedComment, "version");
    const auto number = signedVersion ? ParseNumber(*signedVersion) : std::nullopt;
    if (!number || std::fabs(*number - offeredVersion) > 1e-9)
        return false;
    return ArchiveHoldsFile(archivePath, kUpdaterCopyExeName);
}

} // namespace

bool CopySelfTo(const TSession& s, std::string_view name) {
    // Through a temporary sibling made executable before it takes the name, so the name never
    // holds half an updater or one that cannot run.
    const auto executable = [&s](int fd, std::string& error) {
        if (platform::SetMode(fd, 0755))
            return true;
        error = s.exe.Dir + ": chmod failed";
        return false;
    };
    std::string error;
    return platform::ReplaceFileWithCopy(s.exe.Path, s.exe.Dir + std::string(name), nullptr,
                                         executable, error);
}

TSelfUpdateOutcome SelfUpdate(TSession& s) {
    // What the failed fetch ran into follows the line that says what failed.
    const auto cause = [&s](const TTransferResult& result) {
        return TransferCause(result, s.settings.UpdateProtocol == "HTTP"
                                         ? PlaceOf(s.transfer.IdHTTP)
                                         : PlaceOf(s.transfer.IdFTP));
    };
    const auto endRun = [&s, &cause](const char* error, const TTransferResult& result) {
        // A bound or a certificate that ended the fetch has its own line already.
        if (result.Limit != TLimit::None || result.CertificateRejected)
            s.reporter.WriteError(error);
        else
            s.reporter.WriteErrorWithCause(error, cause(result));
        EndRunWithFailure(s);
        return TSelfUpdateOutcome::RunEnded;
    };
    // A newer updater that cannot be brought: the run goes on with this one, except in
    // selfupdate mode, whose only job that was (its modules list was never fetched, so there
    // is nothing to update).
    const auto withoutNewCopy = [&s](const char* warning, const std::string& because = {}) {
        if (because.empty())
            s.reporter.WriteError(warning);
        else
            s.reporter.WriteErrorWithCause(warning, because);
        if (!s.run.SelfUpdateMode)
            return TSelfUpdateOutcome::Continue;
        EndRunWithFailure(s);
        return TSelfUpdateOutcome::RunEnded;
    };

    // 1-2. The version file.
    std::string versionFile;
    const auto fetched = FetchUpdaterFile(s, tree::kUpdateVer, versionFile);
    if (fetched.IsSocketFailure())
        return endRun("Błąd: Błąd połączenia z serwerem podczas pobierania informacji o wersji "
                      "programu Tessivane!",
                      fetched);
    // A failed step ends the run in every mode: "debug" only shows more of why.
    if (!fetched.Ok()) {
        RecordTransferLimit(s.reporter, fetched, tree::HttpPath(tree::kUpdateVer), true);
        TEngineScope scope = s.Scope();
        ReportCertificateFailure(scope, fetched);
        ShowDebugMessage(s.ui, s.run, TDebugStep::UpdaterVersion, fetched.Message);
        return endRun("Błąd: Nieokreślony błąd podczas pobierania informacji o wersji "
                      "programu Tessivane!",
                      fetched);
    }
    SaveText(s.run.WorkTempDir() + "Update.ver", versionFile);
    const TUpdateVer offered = ParseUpdateVer(versionFile);
    s.run.LogAll = offered.LogAll;

    // 3. Nothing newer.
    if (!IsNewerUpdater(offered.UpdateVersion, s.run.ProgramVersion)) {
        if (!s.run.SelfUpdateMode)
            return TSelfUpdateOutcome::Continue;
        // Bringing the copy is this mode's only job: not managing it is a failed run.
        if (!CopySelfTo(s, kUpdaterCopyExeName)) {
            s.reporter.WriteError(kNotWritten);
            s.run.FileErrorOccurred = true;
            return TSelfUpdateOutcome::ProcessEndsFailed;
        }
        return TSelfUpdateOutcome::ProcessEnds;
    }

    // 4. The archive, checked before anything of it is unpacked.
    s.Status("Pobieranie nowej wersji programu Tessivane...");
    s.ui.ShowGauge(offered.UpdateSize / 1024);
    s.transfer.Progress.ProgressBytes = 0;
    const std::string archive = s.run.WorkTempDir() + "Tessivane.zip";
    const auto got = FetchUpdaterArchive(s, archive);
    s.ui.HideGauge();
    s.ui.SetGaugePosition(0);
    if (got.IsSocketFailure())
        return endRun("Błąd: Błąd połączenia z serwerem podczas pobierania programu Tessivane!",
                      got);
    if (!got.HasMessage() && !got.Ok())
        return endRun("Błąd: Nieokreślony błąd podczas pobierania programu Tessivane!", got);
    if (!got.Ok()) {
        // Nothing arrived (a missing archive, say): the run goes on with the running updater,
        // and the log says why the newer one did not come.
        ShowDebugMessage(s.ui, s.run, TDebugStep::UpdaterArchive, got.Message);
        RecordTransferLimit(s.reporter, got, tree::HttpPath(tree::kUpdaterArchive), false);
        return withoutNewCopy(kNotFetched, got.Limit == TLimit::None ? cause(got) : std::string());
    }
    if (!VerifyUpdaterArchive(s, archive, offered.UpdateVersion))
        return withoutNewCopy(kUnverified);

    // The verified archive holds the new copy, so only a failed write leaves it missing; a copy
    // older than this archive, or half of one, must not be started.
    const std::string newCopy = s.exe.Dir + std::string(kUpdaterCopyExeName);
    static_cast<void>(platform::RemoveFile(newCopy));
    std::string error;
    if (!UnzipFlat(archive, s.exe.Dir, nullptr, error) || !platform::SetMode(newCopy, 0755).Ok()) {
        static_cast<void>(platform::RemoveFile(newCopy));
        return withoutNewCopy(kNotWritten);
    }

    // 5. The command file, then the hand-over without a shell.
    const bool task = s.run.TaskMode && !s.run.SelfUpdateMode;
    SaveText(s.run.WorkTempDir() + "Tessivane.cmd",
             s.run.SelfUpdateMode ? std::string() : CommandFileLine(s.exe.Dir, task));
    if (s.run.SelfUpdateMode)
        return TSelfUpdateOutcome::ProcessEnds;
    std::vector<std::string> argv = {newCopy, "upd"};
    if (task)
        argv.emplace_back("task");
    if (!platform::StartDetached(argv)) {
        s.reporter.WriteError("Ostrzeżenie: Nie można uruchomić nowej wersji programu Tessivane!");
        return TSelfUpdateOutcome::Continue;
    }
    return TSelfUpdateOutcome::ProcessEnds;
}

void ReplaceOldExecutable(TSession& s, bool warnOldKept) {
    // This process is the new copy: it takes the regular name through a temporary sibling, so
    // a half-copied updater is never left under that name.
    if (CopySelfTo(s, kUpdaterExeName))
        return;
    // The old version is still in place when the rename over it did not happen.
    if (warnOldKept && platform::PathExists(s.exe.Dir + std::string(kUpdaterExeName)))
        s.reporter.WriteError(
            "Ostrzeżenie: Nie udało się usunąć starej wersji programu Tessivane!");
    s.reporter.WriteError(kNotWritten);
}

bool SelfUpdateStep(TSession& s, std::string_view status, bool warnOldKept) {
    if (s.exe.IsNewCopy()) {
        ReplaceOldExecutable(s, warnOldKept);
        return true;
    }
    s.Status(status);
    switch (SelfUpdate(s)) {
    case TSelfUpdateOutcome::Continue:
        return true;
    case TSelfUpdateOutcome::ProcessEnds:
        s.HandedOver = true;
        return false;
    case TSelfUpdateOutcome::RunEnded:
    case TSelfUpdateOutcome::ProcessEndsFailed:
        return false;
    }
    return false;
}

} // namespace tsv
