#pragma once

#include <string>

namespace tsv {

// The run state that start-up sets and the runs read and change.
struct TRunState {
    bool TaskMode = false;       // automatic run (no wizard)
    bool SelfUpdateMode = false; // only bring a new copy of the updater
    bool DebugMode = false;      // show caught transfer failures with their numbered prefix
    bool Upd = false;            // "upd" given: the wizard takes its first step at once
    double ProgramVersion = 1.0;
    std::string ProgramVersionText = "1.00";
    std::string IniPath;
    std::string TempDir; // ends in "temp_tsd/"; "BREAK" when no temporary folder could be had
    std::string UserID = "9999-99";
    bool ErrorOccurred = false;
    bool FileErrorOccurred = false;
    bool StepFailed = false;
    bool NewModulesFound = false;
    int WizardPage = 0;
    bool LogAll = false; // the server asked for every report to be submitted

    // The run ended without any failure flag: the process reports success to its caller.
    bool Succeeded() const { return !ErrorOccurred && !StepFailed && !FileErrorOccurred; }
};

inline constexpr const char* kTempDirBreak = "BREAK";

} // namespace tsv
