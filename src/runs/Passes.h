#pragma once

#include "engine/Session.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tsv {

// The passes one update is made of. The automatic run and the wizard run the same passes and
// differ only in how they answer what the passes leave to them.

// What the comparison found over all selected modules.
struct TComparison {
    std::int64_t TotalFiles = 0;
    std::int64_t TotalBytes = 0;
    int Releases = 0; // modules with something to install: files, or files to drop
};

// The answers the comparison asks for.
struct TCompareAnswers {
    // Before the folder test: may set the module's folder (the wizard looks the installation up
    // when its program is missing). false: the user gave up.
    std::function<bool(TProg& prog)> BeforeFolderTest;
    // The folder of module `name` (given without its trailing "/") is missing, or is no
    // absolute folder ("" when none is set). true: go on with the module's folder as it now is
    // (a module still without an absolute folder is then left out); false: the run ends.
    std::function<bool(TProg& prog, const std::string& name, const std::string& folder)>
        FolderMissing;
    // A module with files to fetch has been compared.
    std::function<void(int index, const TProg& prog)> ModuleCompared;
};

enum class TPassEnd {
    Done,     // the pass went through
    RunEnded, // the run ends: the caller records nothing more, sets ErrorOccurred and reports
    GivenUp,  // the user gave up: the run ends without a report
};

// A module takes part in the download and installation of this run only when this run compared
// it (Compared), found files to fetch (ActSuccess 1) and it has an absolute folder: a module
// ticked or moved after the comparison waits for the next run.
bool TakesPart(const TProg& prog);

// Comparison pass: for every selected module the temporary folder, the folder test, the index
// fetch and the comparison with the installed files. A module with nothing to fetch becomes
// ActSuccess 2, unless its release drops installed files (ReleaseDropsFiles): it is then
// installed with no file, so that they go and the release is recorded. A module that has no
// absolute folder once `answers.FolderMissing` has been asked is left out with an error line
// (FileErrorOccurred) and the others go on. Ends the run when a folder is refused by `answers` or
// an index cannot be had; stops when the user gives up in `answers.BeforeFolderTest`. With
// releases verified (SignedRelease.h) the manifest is checked before the index, the index and the
// obsolete-file list against it; a module that fails is refused (ActSuccess 0, its line recorded,
// FileErrorOccurred) and the pass goes on with the others; a module whose release is not yet
// shared with this installation becomes ActSuccess 2 without its index being fetched.
[[nodiscard]] TPassEnd ComparePass(TSession& session, const TCompareAnswers& answers,
                                   TComparison& result);

// List pass: the download list of every module that still takes part.
void BuildListsPass(TSession& session);

// Download pass: every listed file of every module that takes part, decided in list order; the
// first failure (StepFailed) ends it for every module. A module refused for a file that differs
// from its manifest fetches nothing more; the others go on. Over HTTP up to ParallelDownloads
// files are fetched at a time (TDownloadWindow); with 1, over FTP or with a fixed local port one
// after another. With `statusPerFile` the status line names each file as its transfer starts.
// Returns false when the pass ended early.
bool DownloadPass(TSession& session, bool statusPerFile);

enum class TInstallEnd {
    Installed,     // the module went through installation: its files are in place and its
                   // obsolete files gone, or, when one of its files could not be staged, none of
                   // them was put in place and nothing was deleted (the failures are recorded)
    ProgramInUse,  // its program runs and was not closed: nothing of it was installed
    RunEnded,      // the run ends (no folder to clear)
    NotTakingPart, // the module does not take part in this run (TakesPart): nothing was done
};

// Installs the module at `index`: its installed version for the report, the running-program
// check (in the wizard the user is asked to close it), the status "Trwa instalowanie
// składników...", the removal of staged copies a killed run left, the files (all or none), the
// clean-up of its temporary folder and the removal of obsolete files. The gauge's base starts at
// 0; with `gaugePerModule` the gauge shows this module's bytes while its files are installed. A
// verified release whose files all went in is remembered as the module's newest
// (AcceptRelease).
[[nodiscard]] TInstallEnd InstallModule(TSession& session, int index, bool gaugePerModule);

// The error line of a module left out because its program runs (ProgramInUse).
std::string ProgramInUseLine(const TProg& prog);

} // namespace tsv
