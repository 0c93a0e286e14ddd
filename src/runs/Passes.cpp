#include "runs/Passes.h"

#include "common/Paths.h"
#include "common/VersionInfo.h"
#include "engine/ClearDir.h"
#include "engine/Download.h"
#include "engine/DownloadWindow.h"
#include "engine/Fetch.h"
#include "engine/Folders.h"
#include "engine/Index.h"
#include "engine/Install.h"
#include "engine/KeptPartials.h"
#include "engine/RunningPrograms.h"
#include "engine/SignedRelease.h"
#include "engine/delta/DeltaDownload.h"
#include "formats/ServerNames.h"
#include "runs/FilesList.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <utility>
#include <vector>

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

// Moves the module's downloads staged beside its files into `staged`; false when there are none.
bool TakeStagedDownloads(TSession& s, int index, platform::TStagedBatch& staged) {
    const auto found = s.StagedDownloads.find(index);
    if (found == s.StagedDownloads.end())
        return false;
    // A batch that could reserve nothing (the module's folder was made during the pass) is
    // left for a fresh one that sees the folder.
    const bool any = !found->second.Empty();
    if (any)
        staged = std::move(found->second);
    s.StagedDownloads.erase(found);
    return any;
}

// Names the batch of the module being installed in the session for as long as it lives (so that
// ending the program can discard it).
class TInstallingScope {
public:
    TInstallingScope(TSession& s, platform::TStagedBatch& staged) : s_(s) {
        s_.InstallingBatch = &staged;
    }
    ~TInstallingScope() { s_.InstallingBatch = nullptr; }
    TInstallingScope(const TInstallingScope&) = delete;
    TInstallingScope& operator=(const TInstallingScope&) = delete;

private:
    TSession& s_;
};

std::string WithoutTrailingSeparator(std::string folder) {
    if (!folder.empty())
        folder.pop_back();
    return folder;
}

// A module without an absolute folder is left out: its files would otherwise land wherever the
// process stands. The line reaches the log in the wizard too.
void LeaveOutWithoutFolder(TSession& s, TProg& prog, const std::string& module) {
    const std::string line = prog.ProgramDirectory.empty()
                                 ? "Błąd: Nie ustawiono katalogu instalacji modułu " + module +
                                       " - moduł zostanie pominięty!"
                                 : "Błąd: Katalog instalacji modułu " + module + " (" +
                                       prog.ProgramDirectory +
                                       ") nie jest ścieżką bezwzględną - moduł zostanie pominięty!";
    s.reporter.WriteError(line);
    if (!s.run.TaskMode)
        s.reporter.ErrorList.push_back(line);
    prog.ActSuccess = TActSuccess::NotSelected;
    s.run.FileErrorOccurred = true;
}

} // namespace

bool TakesPart(const TProg& prog) {
    return prog.ActSuccess == TActSuccess::Selected && prog.Compared &&
           IsAbsoluteFolder(prog.ProgramDirectory);
}

TPassEnd ComparePass(TSession& s, const TCompareAnswers& answers, TComparison& result) {
    result = {};
    TEngineScope scope = s.Scope();
    auto& list = s.modules.ProgList;
    s.run.ModulesCompared = true;
    for (int i = 0; i < list.Count(); ++i)
        list.Prog(i).Compared = false;
    for (int i = 0; i < list.Count(); ++i) {
        TProg& prog = s.modules.Select(i);
        if (prog.ActSuccess != TActSuccess::Selected)
            continue;
        s.ModuleTempDir = s.ModuleTempDirFor(i);
        CreateDirTree(s.run.WorkTempDir(), std::to_string(i) + "/", s.reporter, s.run);
        prog.FilesCount = 0;
        prog.FilesSize = 0;
        if (answers.BeforeFolderTest && !answers.BeforeFolderTest(prog))
            return TPassEnd::GivenUp;
        const std::string folder = WithoutTrailingSeparator(prog.ProgramDirectory);
        const bool usable = IsAbsoluteFolder(prog.ProgramDirectory) && DirExists(folder);
        if (!usable && !answers.FolderMissing(prog, list.Name(i), folder))
            return TPassEnd::RunEnded;
        if (!IsAbsoluteFolder(prog.ProgramDirectory)) {
            LeaveOutWithoutFolder(s, prog, list.Name(i));
            continue;
        }
        // A module whose release cannot be verified sits the run out; the others go on.
        if (!FetchReleaseManifest(scope, prog, list.Name(i)))
            continue;
        // Not yet for this installation: nothing of the release is fetched this run.
        if (prog.Release.HeldBack) {
            prog.ActSuccess = TActSuccess::UpToDate;
            continue;
        }
        if (!FetchIndex(scope, prog, list.Name(i), s.ModuleTempDir))
            return TPassEnd::RunEnded;
        if (prog.ActSuccess != TActSuccess::Selected)
            continue;
        CompareFiles(prog);
        if (prog.FilesCount > 0 && !FetchVerifiedObsoleteList(scope, prog))
            continue;
        const bool dropsOnly = prog.FilesCount == 0 && ReleaseDropsFiles(scope, prog);
        if (prog.ActSuccess != TActSuccess::Selected)
            continue; // its obsolete list was refused
        prog.Compared = true;
        result.TotalFiles += prog.FilesCount;
        result.TotalBytes += prog.FilesSize;
        if (prog.FilesCount == 0 && !dropsOnly) {
            prog.ActSuccess = TActSuccess::UpToDate;
            continue;
        }
        ++result.Releases;
        if (answers.ModuleCompared)
            answers.ModuleCompared(i, prog);
    }
    return TPassEnd::Done;
}

void BuildListsPass(TSession& s) {
    auto& list = s.modules.ProgList;
    for (int i = 0; i < list.Count(); ++i)
        if (TakesPart(list.Prog(i)))
            BuildFilesList(s.modules.Select(i));
}

bool DownloadPass(TSession& s, bool statusPerFile) {
    TEngineScope scope = s.Scope();
    auto& list = s.modules.ProgList;
    s.transfer.Progress.ProgressBytes = 0;
    TMadeFolders folders;
    // Copies a killed run staged beside the modules' files would otherwise stay for ever; they go
    // before this run stages its own downloads there, except the partial downloads this run can
    // go on from.
    s.StagedDownloads.clear();
    for (int i = 0; i < list.Count(); ++i)
        if (TakesPart(list.Prog(i)))
            OfferKeptPartials(
                list.Prog(i),
                s.StagedDownloads.try_emplace(i, list.Prog(i).ProgramDirectory).first->second);
    // Large files that are installed already are first rebuilt from the chunks they share with
    // the new release, each into its staged copy; the window fetches the others whole.
    std::map<int, std::vector<bool>> rebuilt;
    for (int i = 0; i < list.Count() && !s.run.StepFailed; ++i) {
        TProg& prog = s.modules.Select(i);
        if (!TakesPart(prog))
            continue;
        auto& staged = s.StagedDownloads.try_emplace(i, prog.ProgramDirectory).first->second;
        rebuilt[i] = DeltaDownloads(scope, prog, staged, s.run.WorkTempDir() + "chunks/",
                                    s.settings.ParallelDownloads, [&](const TDane& e) {
                                        if (statusPerFile)
                                            s.Status("Pobieranie pliku " + e.Nazwa);
                                    });
    }
    // FTP keeps its one connection; connections bound to one local port cannot run side by side.
    std::optional<TDownloadWindow> window;
    if (s.settings.ParallelDownloads > 1 && s.settings.UpdateProtocol == "HTTP" &&
        s.transfer.IdHTTP.Options().LocalPort == 0)
        window.emplace(scope, s.settings.ParallelDownloads);
    for (int i = 0; i < list.Count() && !s.run.StepFailed; ++i) {
        TProg& prog = s.modules.Select(i);
        if (!TakesPart(prog))
            continue;
        s.ModuleTempDir = s.ModuleTempDirFor(i);
        auto& staged = s.StagedDownloads.try_emplace(i, prog.ProgramDirectory).first->second;
        // A module refused on the way (ActSuccess 0) fetches nothing more.
        for (std::int32_t j = 0;
             j < prog.FilesNumber && !s.run.StepFailed && prog.ActSuccess == TActSuccess::Selected;
             ++j) {
            // Rebuilt from chunks already.
            if (const auto& done = rebuilt[i];
                static_cast<std::size_t>(j) < done.size() && done[static_cast<std::size_t>(j)])
                continue;
            if (window && !window->WaitForRoom(prog))
                break;
            if (statusPerFile)
                s.Status("Pobieranie pliku " + prog.FilesList[j].Nazwa);
            if (window)
                window->Start(prog, s.ModuleTempDir, static_cast<std::size_t>(j), &folders,
                              &staged);
            else
                DownloadFile(scope, prog, s.ModuleTempDir, static_cast<std::size_t>(j), &folders,
                             &staged);
        }
    }
    if (window)
        window->Finish();
    window.reset();
    // Nothing is installed after a failed pass, nor of a module refused on the way.
    if (s.run.StepFailed)
        s.StagedDownloads.clear();
    std::erase_if(s.StagedDownloads,
                  [&](const auto& module) { return !TakesPart(list.Prog(module.first)); });
    return !s.run.StepFailed;
}

TInstallEnd InstallModule(TSession& s, int index, bool gaugePerModule) {
    // Not even made the current module: the report reads the current one.
    if (!TakesPart(s.modules.ProgList.Prog(index)))
        return TInstallEnd::NotTakingPart;
    TProg& prog = s.modules.Select(index);
    // What the download pass staged beside the module's files: committed below, or removed with
    // the batch on any way out (the program still running among them).
    platform::TStagedBatch staged(prog.ProgramDirectory);
    const bool downloadsStaged = TakeStagedDownloads(s, index, staged);
    const TInstallingScope installing(s, staged);
    prog.OldVer = InstalledVersion(prog);
    s.ModuleTempDir = s.ModuleTempDirFor(index);
    if (CheckProgramClosed(prog, s.run, s.ui).ProgramClosed == 0)
        return TInstallEnd::ProgramInUse;
    s.Status("Trwa instalowanie składników...");

    s.transfer.Progress.ProgressBytes = 0;
    if (gaugePerModule)
        s.ui.ShowGauge(prog.FilesSize / 1024);
    TInstallContext ctx{prog, s.ModuleTempDir, s.transfer.Progress.ProgressBytes,
                        s.ui, s.reporter,      s.run};
    ctx.UpdaterPath = s.exe.Path;
    ctx.Clock = &s.clock;
    // Copies a killed run staged here would otherwise stay for ever (the download pass removes
    // them before it stages its own; none of another module's may be waiting).
    if (!downloadsStaged && s.StagedDownloads.empty())
        platform::RemoveStaleStagedCopies(prog.ProgramDirectory);
    ctx.Staged = &staged;
    ctx.MoveDownloads = true;
    // Whether this module's files went in without a failure; the run's flag may already hold
    // another module's.
    const bool earlierFileErrors = std::exchange(s.run.FileErrorOccurred, false);
    for (std::int32_t j = 0; j < prog.FilesNumber; ++j) {
        InstallFile(ctx, static_cast<std::size_t>(j));
        s.transfer.Progress.ProcessEvents();
    }
    // All or nothing: a module of which some files could not be staged (a full disk, a folder
    // that leads out) keeps its old installation whole, obsolete files included.
    if (ctx.StagingFailed)
        staged.Discard();
    else
        CommitInstalledFiles(ctx);
    const bool installed = !ctx.StagingFailed && !s.run.FileErrorOccurred;
    prog.Installed = installed;
    s.run.FileErrorOccurred = s.run.FileErrorOccurred || earlierFileErrors;
    TEngineScope scope = s.Scope();
    if (installed)
        AcceptRelease(scope, prog);
    if (gaugePerModule)
        s.ui.HideGauge();
    // A folder that could not be emptied is left; only a run without one ends here.
    if (!ClearDir(s.ModuleTempDir, s.run) && s.run.ErrorOccurred)
        return TInstallEnd::RunEnded;
    s.ui.ProcessEvents();
    if (ctx.StagingFailed)
        return TInstallEnd::Installed;
    FetchAndDeleteOldFiles(scope, prog);
    s.ui.ProcessEvents();
    return TInstallEnd::Installed;
}

std::string ProgramInUseLine(const TProg& prog) {
    return "Błąd: Program " + prog.ExePath + " w użyciu - aktualizacja niemożliwa!";
}

} // namespace tsv
