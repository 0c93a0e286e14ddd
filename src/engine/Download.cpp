#include "engine/Download.h"

#include "common/DateTime.h"
#include "common/Paths.h"
#include "common/Text.h"
#include "engine/DownloadNames.h"
#include "engine/Folders.h"
#include "engine/Install.h"
#include "engine/LimitLines.h"
#include "engine/SignedRelease.h"
#include "engine/TransferCause.h"
#include "engine/transfer/DebugMessages.h"
#include "formats/PartialDownload.h"
#include "formats/ServerNames.h"

#include <atomic>
#include <utility>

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

// The file's local end could not be bound (`message` says so in Polish). Returns true when the
// file counts as done.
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

// Returns true when the failed file still counts as done. The lines say what failed in Polish:
// the transfer library's own text only reaches the debug boxes.
bool HandleFailure(TEngineScope& scope, TDane& e, bool packed, const TTransferResult& result,
                   std::string_view serverPath) {
    const bool http = scope.settings.UpdateProtocol == "HTTP";
    const std::string cause = TransferCause(result, http ? PlaceOf(scope.transfer.IdHTTP)
                                                         : PlaceOf(scope.transfer.IdFTP));
    if (result.Failure == TFailure::BindFailure) {
        ShowDebugMessage(scope.ui, scope.run,
                         packed ? TDebugStep::PackedBind : TDebugStep::PlainBind, result.Message);
        return DecideAfterBindFailure(scope, e, packed, cause);
    }
    if (result.IsSocketFailure()) {
        // The debug dialog only shows the failure: the file did not arrive, so debug mode must
        // not let the run install a stale or missing file as if it had.
        ShowDebugMessage(scope.ui, scope.run,
                         packed ? TDebugStep::PackedSocket : TDebugStep::PlainSocket,
                         result.Message);
        if (!packed || !scope.run.TaskMode)
            scope.reporter.WriteErrorWithCause("Błąd: Błąd połączenia z serwerem!", cause);
        scope.run.StepFailed = true;
        return false;
    }
    // A bound that ended the transfer has its own line already.
    if (result.Limit != TLimit::None)
        RecordTransferLimit(scope.reporter, result, serverPath, true);
    else
        scope.reporter.WriteErrorWithCause("Błąd: Nieokreślony błąd podczas pobierania pliku " +
                                               std::string(serverPath) + "!",
                                           cause);
    scope.run.StepFailed = true;
    return false;
}

// A large file's copy says what it is the start of, so that a later run can go on from its bytes
// should this one end before the download does; the validator follows once a reply gives one.
void DescribeStagedCopy(TDownloadPlan& plan, const TDane& e, const platform::TKeptCopy& kept) {
    if (e.Rozmiar < kKeptPartialMinSize)
        return;
    TPartialRecord record{plan.ServerPath, e.Rozmiar, PartialRecordDate(e.Data), {}};
    if (const auto earlier = ParsePartialRecord(kept.Record); earlier && kept.Length > 0) {
        record.Validator = earlier->Validator;
        plan.Direct.Kept = kept.Length;
        plan.Direct.Validator = earlier->Validator;
    }
    platform::TStagedBatch& staged = *plan.Staged;
    const std::size_t id = plan.StagedId;
    const auto text = PartialRecordText(record);
    plan.Described = text && staged.Describe(id, *text).Ok();
    if (!plan.Described)
        return;
    plan.Direct.Learned = [&staged, id, record](const std::string& validator) mutable {
        if (validator == record.Validator)
            return;
        record.Validator = validator;
        if (const auto updated = PartialRecordText(record))
            (void)staged.Describe(id, *updated);
    };
}

// Makes the staged copy beside the target that a plain file is downloaded into; false when it
// cannot be made (the file then goes to the temporary folder).
bool PlanStagedCopy(TDownloadPlan& plan, const TDane& e, platform::TStagedBatch& staged) {
    if (e.Gzip == 1 || !IsSafeRelativeName(e.Nazwa))
        return false;
    platform::TUniqueFd fd;
    std::size_t id = 0;
    platform::TKeptCopy kept;
    if (!staged.Reserve(LinDir(e.Nazwa), fd, id, &kept).Ok())
        return false;
    plan.Staged = &staged;
    plan.StagedId = id;
    plan.Direct.Fd = std::move(fd);
    DescribeStagedCopy(plan, e, kept);
    const TDateTime lastWrite = e.Data;
    plan.Direct.Finish = [&staged, id, lastWrite](int fd, std::int64_t size, std::string_view head,
                                                  std::string& error) {
        const auto stamp = [&](int file, std::string& err) {
            if (StampLastWrite(file, lastWrite))
                return true;
            err = "the last-write time cannot be set";
            return false;
        };
        platform::TFileResult done = staged.Complete(id, fd, size, head, stamp);
        if (!done.Ok())
            error = std::move(done.Message);
        return done.Ok();
    };
    return true;
}

} // namespace

TDownloadPlan PlanDownload(TEngineScope& scope, TProg& prog, const std::string& moduleTempDir,
                           std::size_t i, TMadeFolders* folders, platform::TStagedBatch* staged) {
    const TDane& e = prog.FilesList.at(i);
    TDownloadPlan plan;
    plan.Prog = &prog;
    plan.Index = i;
    plan.ServerPath = EntryServerPath(prog, e);
    // A verified release names every file it brings, with its size and SHA-256.
    const TManifestEntry* vouched = nullptr;
    if (prog.Release.Verified &&
        (vouched = FindReleaseEntry(prog, plan.ServerPath, e.Rozmiar)) == nullptr) {
        plan.Unvouched = true;
        return plan;
    }

    // A folder that cannot be made is recorded there; the fetch then fails on its own.
    if (folders != nullptr)
        folders->CreateDirTree(prog.ProgramDirectory, e.Nazwa, scope.reporter, scope.run);
    else
        CreateDirTree(prog.ProgramDirectory, e.Nazwa, scope.reporter, scope.run);
    // Straight beside the target when it can be: one file, one rename into place.
    if (staged == nullptr || !PlanStagedCopy(plan, e, *staged)) {
        if (folders != nullptr)
            folders->CreateDirTree(moduleTempDir, e.Nazwa, scope.reporter, scope.run);
        else
            CreateDirTree(moduleTempDir, e.Nazwa, scope.reporter, scope.run);
    }

    plan.LocalPath = EntryDownloadPath(moduleTempDir, e);
    // An index whose size could not be read (or an entry of unknown packing) lists 0 bytes:
    // no size to hold the file to then; an empty result is refused at installation.
    plan.ExpectedSize = vouched ? vouched->Size : e.Rozmiar > 0 ? e.Rozmiar : -1;
    plan.Sha256 = vouched ? &vouched->Sha256 : nullptr;
    return plan;
}

void DecideDownload(TEngineScope& scope, const TDownloadPlan& plan, const TTransferResult& result) {
    TProg& prog = *plan.Prog;
    TDane& e = prog.FilesList.at(plan.Index);
    if (plan.Unvouched) {
        // Records why and refuses the module.
        ReleaseEntryFor(scope, prog, plan.ServerPath, e.Rozmiar);
        return;
    }
    // A staged copy whose download failed never replaces its target. A large file's bytes stay
    // for a later run, unless they are not the file's (too many, another digest) or the person
    // ended the run (its staged copies go then).
    if (plan.Staged != nullptr && !result.Ok()) {
        const std::atomic<bool>* stop = scope.ui.StopFlag();
        const bool ended = stop != nullptr && stop->load();
        if (plan.Described && !ended && !result.ContentMismatch && result.Limit != TLimit::TooLarge)
            plan.Staged->Keep(plan.StagedId);
        else
            plan.Staged->Drop(plan.StagedId);
    }
    // What arrived is not what the maker signed: the module is refused, the others go on.
    if (plan.Sha256 != nullptr && result.ContentMismatch) {
        RefuseChangedFile(scope, prog, plan.ServerPath);
        return;
    }
    if (result.Ok() || HandleFailure(scope, e, e.Gzip == 1, result, plan.ServerPath))
        scope.transfer.Progress.ProgressBytes += e.Rozmiar;
}

void DownloadFile(TEngineScope& scope, TProg& prog, const std::string& moduleTempDir, std::size_t i,
                  TMadeFolders* folders, platform::TStagedBatch* staged) {
    TDownloadPlan plan = PlanDownload(scope, prog, moduleTempDir, i, folders, staged);
    if (plan.Unvouched) {
        DecideDownload(scope, plan, TTransferResult::Success());
        return;
    }
    TTransfer& transfer = scope.transfer;
    TDirectTarget* direct = plan.Direct.Fd.Valid() ? &plan.Direct : nullptr;
    const TTransferResult result =
        scope.settings.UpdateProtocol == "HTTP"
            ? transfer.IdHTTP.FetchToFile(plan.ServerPath, plan.LocalPath, plan.ExpectedSize,
                                          plan.Sha256, direct)
            : transfer.IdFTP.FetchToFile(plan.ServerPath, plan.LocalPath, plan.ExpectedSize,
                                         plan.Sha256, direct);
    transfer.Progress.ProcessEvents(true);
    DecideDownload(scope, plan, result);
}

} // namespace tsv
