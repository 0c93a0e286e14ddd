#include "startup/StartUp.h"

#include "engine/Fetch.h"
#include "engine/RunningPrograms.h"
#include "formats/OwnVersion.h"
#include "formats/UpdaterFiles.h"
#include "platform/Files.h"
#include "reporting/WriteReport.h"
#include "runs/AutoUpdate.h"
#include "runs/InstallDir.h"
#include "startup/CommandLine.h"
#include "startup/Configuration.h"
#include "startup/IniFile.h"
#include "startup/ModuleChoice.h"
#include "startup/OneRun.h"
#include "startup/ServerSettings.h"
#include "startup/SettingsChoices.h"
#include "startup/TempDir.h"

#include <exception>
#include <optional>

namespace tsv {
namespace {

void TakeOwnVersion(TSession& s) {
    const auto own = ReadOwnVersion(s.exe.Path);
    s.run.ProgramVersion = own.ProgramVersion;
    s.run.ProgramVersionText = own.ProgramVersionText;
    s.ui.SetVersionLine("Tessivane ver. " + s.run.ProgramVersionText);
}

void ObtainUserID(TSession& s) {
    // The installation writes the customer identifier into the configuration.
    std::string id = s.settings.UserID.empty() ? std::string("9999/99") : s.settings.UserID;
    if (const auto slash = id.find('/'); slash != std::string::npos)
        id[slash] = '-';
    s.run.UserID = id;
}

// Started by hand where the first module's program is installed, the updater offers the wizard
// for five seconds and otherwise updates unattended. Where it is not installed yet (a first
// installation) the wizard is kept without asking.
void AskInteractive(TSession& s) {
    if (ProgramFileExists(*s.modules.CurrentProg))
        s.run.TaskMode = !s.ui.AskInteractive();
}

void ExecutableHousekeeping(const TSession& s) {
    // The regular updater ends a new copy still running, the new copy the old updater that
    // started it; a leftover copy is removed by the regular updater only.
    const auto other = OtherUpdaterExeName(s.exe.Name);
    // The old updater ends by itself right after the hand-over; killed while it exits, it would
    // report a failure to whoever started it.
    if (other == kUpdaterExeName)
        WaitForUpdaterProcesses(other, s.exe.Dir, std::chrono::seconds(3));
    KillUpdaterProcesses(other, s.exe.Dir);
    if (s.exe.Name != kUpdaterCopyExeName)
        // Best effort: a copy that stays is replaced by the next self-update.
        static_cast<void>(platform::RemoveFile(s.exe.Dir + std::string(kUpdaterCopyExeName)));
}

// Modules only the server names (from position `firstNew` on) need the module dialog. Without a
// display nobody can answer it: those modules are left out with a warning and the run goes on
// with the configured ones, so a new module on the server does not stop scheduled runs.
bool ConfigureNewModules(TSession& s, int firstNew) {
    if (const auto configured = s.ui.ConfigureModules(s.modules.ProgList)) {
        // Chosen once, the modules do not ask again at the next start.
        if (*configured)
            KeepConfirmedChoices(s);
        return *configured;
    }
    LeaveNewModulesOut(s.modules.ProgList, firstNew, s.reporter.ErrorList);
    return true;
}

std::optional<std::string> WriteModuleChoices(TSession& s) {
    TSaveOutcome outcome = SaveModuleChoices(s);
    if (outcome.End == TSaveOutcome::TEnd::Saved)
        return std::nullopt;
    return std::move(outcome.Message);
}

TStartOutcome Terminate(TSession& s) {
    EndRunWithFailure(s);
    return TStartOutcome::Terminate;
}

} // namespace

TStartOutcome FormCreate(TSession& s) {
    TakeOwnVersion(s);
    s.run.IniPath = s.exe.Dir + "Tessivane.ini";
    s.KeepChoices = [&s] { return WriteModuleChoices(s); };
    s.run.FileErrorOccurred = false;
    s.reporter.ErrorList.clear();
    s.reporter.ReportLines.clear();

    // A missing file reads as empty; one that exists but cannot be read must not be mistaken
    // for an empty configuration (a later save would then wipe the administrator's settings).
    std::optional<TIniFile> ini;
    try {
        ini.emplace(s.run.IniPath);
    } catch (const std::exception&) {
        EvaluateCommandLine(s.words, s.run);
        s.reporter.WriteError("Błąd: Nie można odczytać pliku " + s.run.IniPath + "!");
        return Terminate(s);
    }

    EvaluateCommandLine(s.words, s.run);
    ReadSettings(*ini, s.settings);
    // Before anything is fetched or the temporary folder is touched: a run under way keeps its
    // staged copies and its folder.
    if (!TakeRunLock(s))
        return Terminate(s);
    s.run.NewModulesFound = false;
    SetServer(s.settings, s.transfer, s.reporter);

    s.reporter.ReportTime = 0;
    s.modules.ProgList.Clear();
    BuildModulesFromConfiguration(*ini, s.settings, s.exe.Dir, s.modules.ProgList);
    ini.reset();

    const int configuredModules = s.modules.ProgList.Count();
    if (!s.run.SelfUpdateMode) {
        TEngineScope scope = s.Scope();
        if (!FetchModulesList(scope, s.modules.ProgList))
            return Terminate(s);
    }

    ObtainUserID(s);

    if (!PrepareTempDir(TempBaseFromEnvironment(), s.run, s.reporter)) {
        s.reporter.WriteError("Błąd: Błąd tworzenia katalogu TEMP");
        return Terminate(s);
    }

    // Nothing to update: a run without modules could only report success it did not earn.
    if (s.modules.ProgList.Empty()) {
        s.reporter.WriteError("Błąd: Brak modułów do aktualizacji!");
        return Terminate(s);
    }
    s.modules.Select(0);

    if (!s.run.TaskMode)
        AskInteractive(s);

    ExecutableHousekeeping(s);

    s.run.StepFailed = false;
    s.run.WizardPage = 0;

    if (s.run.NewModulesFound && !ConfigureNewModules(s, configuredModules)) {
        s.reporter.WriteError(
            "Błąd: Nie wykonano konfiguracji modułów. Program zostanie zakończony.");
        return Terminate(s);
    }

    if (s.run.TaskMode) {
        AutoUpdate(s);
        return TStartOutcome::Terminate;
    }
    return TStartOutcome::RunWizard;
}

} // namespace tsv
