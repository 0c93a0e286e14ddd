// The unattended answers to the passes: a missing folder, a failed download or a running program
// ends the run with its line in the report.
#include "runs/AutoUpdate.h"

#include "common/Paths.h"
#include "engine/ClearDir.h"
#include "reporting/WriteReport.h"
#include "runs/Passes.h"
#include "runs/SelfUpdate.h"

namespace tsv {

void AutoUpdate(TSession& s) {
    s.Status("Uruchamianie procesu...");
    if (!SelfUpdateStep(s, "Pobieranie informacji o wersji programu Tessivane...", true))
        return;

    s.Status("Pobieranie informacji o nowej wersji...");
    TCompareAnswers answers;
    answers.FolderMissing = [&s](TProg& prog, const std::string&, const std::string& folder) {
        // No folder at all, or a relative one: the pass leaves the module out with its line.
        if (!IsAbsoluteFolder(prog.ProgramDirectory))
            return true;
        s.reporter.WriteError("Błąd: Brak katalogu " + folder + " !");
        return false;
    };
    TComparison found;
    // Nobody gives up in an unattended run: only a refused folder or an index ends it here.
    if (ComparePass(s, answers, found) != TPassEnd::Done) {
        EndRunWithFailure(s);
        return;
    }
    if (found.Releases == 0) {
        WriteReport(s);
        return;
    }

    BuildListsPass(s);
    s.Status("Trwa pobieranie składników...");
    s.ui.ShowGauge(found.TotalBytes / 1024);
    const bool downloaded = DownloadPass(s, true);
    s.ui.HideGauge();
    if (!downloaded) {
        s.reporter.ErrorList.push_back("Błąd: Aktualizacja nie została zakończona!");
        WriteReport(s);
        return;
    }

    // A module whose program runs stops the run; earlier ones stay installed.
    s.Status("Trwa instalowanie składników...");
    for (int i = 0; i < s.modules.ProgList.Count(); ++i) {
        TProg& prog = s.modules.ProgList.Prog(i);
        switch (InstallModule(s, i, true)) {
        case TInstallEnd::Installed:
        case TInstallEnd::NotTakingPart:
            break;
        case TInstallEnd::ProgramInUse:
            prog.ActSuccess = TActSuccess::NotSelected;
            s.reporter.WriteError(ProgramInUseLine(prog));
            EndRunWithFailure(s);
            return;
        case TInstallEnd::RunEnded:
            WriteReport(s);
            return;
        }
    }

    WriteReport(s);
    RemoveTempDir(s.run);
}

} // namespace tsv
