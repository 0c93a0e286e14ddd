// The unattended run: compare, list, download and install every selected module, then report.
#include "common/Text.h"
#include "common/VersionInfo.h"
#include "engine/ClearDir.h"
#include "engine/Download.h"
#include "engine/Fetch.h"
#include "engine/Folders.h"
#include "engine/Index.h"
#include "engine/Install.h"
#include "engine/RunningPrograms.h"
#include "engine/ServerNames.h"
#include "platform/FileReplace.h"
#include "runs/FilesList.h"
#include "startup/Updater.h"

#include <cstdio>
#include <exception>
#include <sys/stat.h>

namespace tsv {

namespace {

// The first four characters of the installed program's product version; a program without
// version information gives "", one that cannot be read at all "Pierwsza instalacja".
std::string InstalledVersion(const TProg& prog) {
    // A program path from the server that leaves the module's folder is never read.
    if (!IsSafeRelativeName(prog.ExePath))
        return {};
    try {
        return GetVersionString(LocalPath(prog.ProgramDirectory, prog.ExePath), "ProductVersion")
            .substr(0, 4);
    } catch (const std::exception&) {
        return "Pierwsza instalacja";
    }
}

} // namespace

std::string TUpdater::ModuleTempDirFor(int index) const {
    return run.TempDir + std::to_string(index) + "/";
}

void TUpdater::Status(const std::string& text) {
    ui.SetStatus(text);
    ui.ProcessEvents();
}

void TUpdater::ReplaceOldExecutable() {
    // This process is the new copy: it takes the regular name through a temporary sibling, so
    // a half-copied updater is never left under that name.
    if (CopySelfTo(kUpdaterExeName))
        return;
    // The old version is still in place when the rename over it did not happen.
    struct stat st {};
    if (::lstat((exeDir_ + std::string(kUpdaterExeName)).c_str(), &st) == 0)
        reporter.WriteError("Ostrzeżenie: Nie udało się usunąć starej wersji programu Tessivane!");
    reporter.WriteError("Ostrzeżenie: Nie udało się zapisac nowej wersji programu Tessivane!");
}

void TUpdater::AutoUpdate() {
    Status("Uruchamianie procesu...");

    if (SameTextIgnoringCase(exeName_, kUpdaterCopyExeName)) {
        ReplaceOldExecutable();
    } else {
        Status("Pobieranie informacji o wersji programu Tessivane...");
        switch (SelfUpdate()) {
        case TSelfUpdateOutcome::Continue:
            break;
        case TSelfUpdateOutcome::RunEnded:
            return;
        case TSelfUpdateOutcome::ProcessEnds:
            handedOver_ = true;
            return;
        case TSelfUpdateOutcome::ProcessEndsFailed:
            return;
        }
    }

    TEngineScope scope{settings, transfer, reporter, run, ui};
    auto& list = modules.ProgList;

    // Comparison pass.
    Status("Pobieranie informacji o nowej wersji...");
    std::int64_t totalFiles = 0;
    std::int64_t totalBytes = 0;
    for (int i = 0; i < list.Count(); ++i) {
        TProg& prog = modules.Select(i);
        if (prog.ActSuccess != 1)
            continue;
        ModuleTempDir = ModuleTempDirFor(i);
        CreateDirTree(run.TempDir, std::to_string(i) + "/", reporter, run);
        prog.FilesCount = 0;
        prog.FilesSize = 0;
        std::string folder = prog.ProgramDirectory;
        if (!folder.empty())
            folder.pop_back();
        if (!DirExists(folder)) {
            reporter.WriteError("Błąd: Brak katalogu " + folder + " !");
            StopForFailure();
            return;
        }
        if (!FetchIndex(scope, prog, list.Name(i), ModuleTempDir)) {
            StopForFailure();
            return;
        }
        CompareFiles(prog);
        totalFiles += prog.FilesCount;
        totalBytes += prog.FilesSize;
        if (prog.FilesCount == 0)
            prog.ActSuccess = 2;
    }

    if (totalFiles == 0) {
        WriteReport();
        return;
    }

    for (int i = 0; i < list.Count(); ++i)
        if (list.Prog(i).ActSuccess == 1)
            BuildFilesList(modules.Select(i));

    // Download pass: the first failure ends it for every module.
    Status("Trwa pobieranie składników...");
    ui.ShowGauge(totalBytes / 1024);
    transfer.Progress.ProgressBytes = 0;
    for (int i = 0; i < list.Count() && !run.StepFailed; ++i) {
        TProg& prog = modules.Select(i);
        if (prog.ActSuccess != 1)
            continue;
        ModuleTempDir = ModuleTempDirFor(i);
        for (std::int32_t j = 0; j < prog.FilesNumber && !run.StepFailed; ++j) {
            Status("Pobieranie pliku " + prog.FilesList[j].Nazwa);
            DownloadFile(scope, prog, ModuleTempDir, static_cast<std::size_t>(j));
        }
    }
    ui.HideGauge();

    if (run.StepFailed) {
        reporter.ErrorList.push_back("Błąd: Aktualizacja nie została zakończona!");
        WriteReport();
        return;
    }

    // Installation pass: a module whose program runs stops the run; earlier ones stay done.
    Status("Trwa instalowanie składników...");
    for (int i = 0; i < list.Count(); ++i) {
        TProg& prog = modules.Select(i);
        if (prog.ActSuccess != 1)
            continue;
        prog.OldVer = InstalledVersion(prog);
        ModuleTempDir = ModuleTempDirFor(i);
        if (CheckProgramClosed(prog, run, ui).ProgramClosed == 0) {
            prog.ActSuccess = 0;
            reporter.WriteError("Błąd: Program " + prog.ExePath +
                                " w użyciu - aktualizacja niemożliwa!");
            StopForFailure();
            return;
        }
        transfer.Progress.ProgressBytes = 0;
        ui.ShowGauge(prog.FilesSize / 1024);
        TInstallContext ctx{prog, ModuleTempDir, transfer.Progress.ProgressBytes,
                            ui,   reporter,      run};
        platform::TStagedBatch staged;
        ctx.Staged = &staged;
        ctx.MoveDownloads = true;
        for (std::int32_t j = 0; j < prog.FilesNumber; ++j) {
            InstallFile(ctx, static_cast<std::size_t>(j));
            ui.ProcessEvents();
        }
        CommitInstalledFiles(ctx);
        ui.HideGauge();
        // A folder that could not be emptied is left; only a run without one ends here.
        if (!ClearDir(ModuleTempDir, run) && run.ErrorOccurred) {
            WriteReport();
            return;
        }
        FetchAndDeleteOldFiles(scope, prog);
        ui.ProcessEvents();
    }

    WriteReport();
    ClearDir(run.TempDir, run);
}

} // namespace tsv
