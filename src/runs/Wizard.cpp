// The wizard's steps. Step 2 compares and waits for Next; step 4 downloads and installs; step 5
// reports and waits for "&Zakończ"; step 6 ends. A user's refusal where the automatic run would
// stop skips only what it concerns.
#include "runs/Wizard.h"

#include "engine/ClearDir.h"
#include "engine/RunningPrograms.h"
#include "formats/UpdaterFiles.h"
#include "reporting/WriteReport.h"
#include "runs/InstallDir.h"
#include "runs/SelfUpdate.h"

#include <utility>

namespace tsv {
namespace {

constexpr const char* kSucceeded = "Aktualizacja zakończona pomyślnie!";
constexpr const char* kUpToDate = "Posiadana wersja jest aktualna!";
constexpr const char* kNotCompleted = "Aktualizacja nie została zakończona!";
constexpr const char* kWithErrors = "Aktualizacja zakończona z błędami!";
constexpr const char* kWaiting = "Oczekiwanie na decyzję użytkownika...";

} // namespace

TWizard::TWizard(TSession& session, TWizardView& view, std::function<void()> setServer)
    : s_(session), view_(view), setServer_(std::move(setServer)), endText_(kSucceeded) {}

std::string TWizard::NewFilesText(std::int32_t count, std::int64_t bytes) {
    return std::to_string(count) + " (" + std::to_string(bytes / 1024) + " kb)";
}

void TWizard::WizardStep(TWizardCode code) {
    int& page = s_.run.WizardPage;
    switch (code) {
    case TWizardCode::Next:
        page += 1;
        break;
    case TWizardCode::Skip:
        page += 3;
        break;
    case TWizardCode::Back:
        page -= 1;
        break;
    }
    switch (page) {
    case 1:
        Start();
        break;
    case 2:
        Compare();
        break;
    case 3:
        Confirmed();
        break;
    case 4:
        DownloadAndInstall();
        break;
    case 5:
        Result();
        break;
    case 6:
        Finish();
        break;
    default:
        break;
    }
}

void TWizard::Start() {
    if (setServer_)
        setServer_();
    s_.Status(kWaiting);
    view_.ShowPage("1");
    WizardStep(TWizardCode::Next);
}

void TWizard::Compare() {
    view_.SetWizardButtons(false);
    view_.ShowPage("2");
    view_.SetBusy(true);
    if (!SelfUpdateStep(s_, "Sprawdzanie wersji programu Tessivane...", false)) {
        view_.EndApplication();
        return;
    }

    s_.Status("Pobieranie informacji o nowej wersji...");
    view_.ClearResults();
    TCompareAnswers answers;
    answers.BeforeFolderTest = [this](TProg& prog) {
        // A module that names no program has nothing to look for.
        if (prog.ExePath.empty() || ProgramFileExists(prog))
            return true;
        return LookUpInstallation(s_, prog);
    };
    answers.FolderMissing = [this](TProg& prog, const std::string& name,
                                   const std::string& folder) {
        return AskForMissingFolder(s_, prog, name, folder);
    };
    answers.ModuleCompared = [this](int, const TProg& prog) {
        view_.AddResult(prog.NazwaProgramu, prog.WersjaProgramu,
                        NewFilesText(prog.FilesCount, prog.FilesSize));
    };
    switch (ComparePass(s_, answers, found_)) {
    case TPassEnd::Done:
        break;
    case TPassEnd::RunEnded:
        EndRunWithFailure(s_);
        view_.EndApplication();
        return;
    case TPassEnd::GivenUp:
        view_.EndApplication();
        return;
    }

    view_.SetBusy(false);
    if (found_.Releases == 0) {
        endText_ = kUpToDate;
        view_.SetWizardButtons(true);
        WizardStep(TWizardCode::Skip);
        return;
    }
    s_.Status(kWaiting);
    view_.ShowResults();
    view_.SetWizardButtons(true);
}

void TWizard::Confirmed() {
    view_.SetWizardButtons(false);
    WizardStep(TWizardCode::Next);
}

void TWizard::DownloadAndInstall() {
    view_.ShowPage("4");
    view_.SetWizardButtons(false);
    view_.SetBusy(true);
    BuildListsPass(s_);
    s_.Status("Trwa pobieranie składników...");
    s_.ui.ShowGauge(found_.TotalBytes / 1024);
    const bool downloaded = DownloadPass(s_, false);
    if (downloaded) {
        s_.ui.ShowGauge(found_.TotalBytes / 1024);
        Install();
        s_.ui.HideGauge();
        s_.Status("Trwa kończenie aktualizacji...");
    } else {
        // Nothing is installed after a failed download.
        s_.ui.HideGauge();
        endText_ = kNotCompleted;
    }
    view_.SetBusy(false);
    view_.SetWizardButtons(true);
    WizardStep(TWizardCode::Next);
}

void TWizard::Install() {
    auto& list = s_.modules.ProgList;
    for (int i = 0; i < list.Count(); ++i) {
        TProg& prog = list.Prog(i);
        switch (InstallModule(s_, i, false)) {
        case TInstallEnd::Installed:
        case TInstallEnd::NotTakingPart:
            break;
        case TInstallEnd::ProgramInUse:
            // The user did not close it: only this module is left out. The log says so as the
            // automatic run's does (the person has just answered: no box repeats it), and the
            // process ends as a failed run.
            prog.ActSuccess = TActSuccess::NotSelected;
            s_.reporter.ErrorList.push_back(ProgramInUseLine(prog));
            s_.run.ModuleLeftOut = true;
            endText_ = kWithErrors;
            break;
        case TInstallEnd::RunEnded:
            endText_ = kWithErrors;
            return;
        }
    }
}

void TWizard::Result() {
    WriteReport(s_);
    view_.SetWizardButtons(true);
    view_.ShowPage("5");
    s_.Status("Zakończono...");
    if (s_.run.FileErrorOccurred)
        endText_ = kWithErrors;
    view_.SetEndText(endText_);
    view_.ShowFinish();
}

void TWizard::Finish() {
    if (s_.exe.IsNewCopy())
        ReplaceOldExecutable(s_, false);
    ClearDir(s_.run.TempDir, s_.run);
    view_.EndApplication();
}

void TWizard::PrepareExit(TExitDuring during) {
    if (s_.exe.IsNewCopy())
        CopySelfTo(s_, kUpdaterExeName);
    ClearDir(s_.run.TempDir, s_.run);
    if (during == TExitDuring::RunningStep)
        return;
    // Downloads already staged beside the modules' files go too: the process ends at once.
    for (auto& [module, staged] : s_.StagedDownloads)
        staged.Discard();
    if (s_.InstallingBatch != nullptr)
        s_.InstallingBatch->Discard();
    // A stopped step may stand still inside a transfer's callback, where its connection cannot
    // be closed; the process's end takes it.
    if (during == TExitDuring::NoStep)
        s_.transfer.IdHTTP.Disconnect();
}

} // namespace tsv
