#include "startup/Updater.h"

#include "common/Paths.h"
#include "engine/Fetch.h"
#include "engine/RunningPrograms.h"
#include "startup/CommandLine.h"
#include "startup/Configuration.h"
#include "startup/IniFile.h"
#include "startup/OwnVersion.h"
#include "startup/ServerSettings.h"
#include "startup/TempDir.h"

#include <exception>
#include <optional>
#include <unistd.h>
#include <utility>

namespace tsv {

TUpdater::TUpdater(TUserInterface& ui_, std::string executablePath, std::vector<std::string> words)
    : ui(ui_), reporter(ui_, run), transfer(ui_), exePath_(std::move(executablePath)),
      words_(std::move(words)) {
    const auto slash = exePath_.find_last_of('/');
    exeDir_ = slash == std::string::npos ? std::string("./") : exePath_.substr(0, slash + 1);
    exeName_ = slash == std::string::npos ? exePath_ : exePath_.substr(slash + 1);
}

void TUpdater::ReadOwnVersion() {
    const auto own = tsv::ReadOwnVersion(exePath_);
    run.ProgramVersion = own.ProgramVersion;
    run.ProgramVersionText = own.ProgramVersionText;
    ui.SetVersionLine("Tessivane ver. " + run.ProgramVersionText);
}

void TUpdater::ObtainUserID() {
    // The installation writes the customer identifier into the configuration.
    std::string id = settings.UserID.empty() ? std::string("9999/99") : settings.UserID;
    if (const auto slash = id.find('/'); slash != std::string::npos)
        id[slash] = '-';
    run.UserID = id;
}

bool TUpdater::StopForFailure() {
    run.ErrorOccurred = true;
    WriteReport();
    return false;
}

TStartOutcome TUpdater::FormCreate() {
    ReadOwnVersion();
    run.IniPath = exeDir_ + "Tessivane.ini";
    run.FileErrorOccurred = false;
    reporter.ErrorList.clear();
    reporter.ReportLines.clear();

    // A missing file reads as empty; one that exists but cannot be read must not be mistaken
    // for an empty configuration (a later save would then wipe the administrator's settings).
    std::optional<TIniFile> ini;
    try {
        ini.emplace(run.IniPath);
    } catch (const std::exception&) {
        EvaluateCommandLine(words_, run);
        reporter.WriteError("Błąd: Nie można odczytać pliku " + run.IniPath + "!");
        StopForFailure();
        return TStartOutcome::Terminate;
    }

    EvaluateCommandLine(words_, run);
    ReadSettings(*ini, settings);
    run.NewModulesFound = false;
    ConfigureServers();

    reporter.ReportTime = 0;
    modules.ProgList.Clear();
    BuildModulesFromConfiguration(*ini, settings, exeDir_, modules.ProgList);
    ini.reset();

    if (!run.SelfUpdateMode && !FetchModulesList()) {
        StopForFailure();
        return TStartOutcome::Terminate;
    }

    ObtainUserID();

    if (!PrepareTempDir(TempBaseFromEnvironment(), run, reporter)) {
        reporter.WriteError("Błąd: Błąd tworzenia katalogu TEMP");
        StopForFailure();
        return TStartOutcome::Terminate;
    }

    // Nothing to update: a run without modules could only report success it did not earn.
    if (modules.ProgList.Empty()) {
        reporter.WriteError("Błąd: Brak modułów do aktualizacji!");
        StopForFailure();
        return TStartOutcome::Terminate;
    }
    modules.Select(0);

    if (!run.TaskMode)
        AskInteractive();

    ExecutableHousekeeping();

    run.StepFailed = false;
    run.WizardPage = 0;

    if (run.NewModulesFound && !ConfigureNewModules()) {
        reporter.WriteError(
            "Błąd: Nie wykonano konfiguracji modułów. Program zostanie zakończony.");
        StopForFailure();
        return TStartOutcome::Terminate;
    }

    if (run.TaskMode) {
        AutoUpdate();
        return TStartOutcome::Terminate;
    }
    return TStartOutcome::RunWizard;
}

void TUpdater::ConfigureServers() {
    SetServer(settings, transfer, reporter);
}

bool TUpdater::FetchModulesList() {
    TEngineScope scope{settings, transfer, reporter, run, ui};
    return tsv::FetchModulesList(scope, modules.ProgList);
}

// The interactive prompt belongs to the wizard; without it the wizard is kept.
void TUpdater::AskInteractive() {}

void TUpdater::ExecutableHousekeeping() {
    // The regular updater ends a new copy still running, the new copy the old updater that
    // started it; a leftover copy is removed by the regular updater only.
    const auto other = OtherUpdaterExeName(exeName_);
    // The old updater ends by itself right after the hand-over; killed while it exits, it would
    // report a failure to whoever started it.
    if (other == kUpdaterExeName)
        WaitForUpdaterProcesses(other, exeDir_, std::chrono::seconds(3));
    KillUpdaterProcesses(other, exeDir_);
    if (exeName_ != kUpdaterCopyExeName)
        ::unlink((exeDir_ + std::string(kUpdaterCopyExeName)).c_str());
}

// Modules only the server names need the module dialog; without a person to complete it the
// run cannot go on.
bool TUpdater::ConfigureNewModules() {
    return false;
}

} // namespace tsv
