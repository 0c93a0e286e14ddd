#pragma once

#include "platform/UniqueFd.h"

#include <memory>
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
    // TempDir reached through a descriptor of its checked parent folder
    // ("/proc/self/fd/N/temp_tsd/"), held in TempDirFd: what the run puts there goes through it,
    // so swapping a folder above it later cannot redirect anything. Empty: TempDir itself.
    std::string TempDirViaFd;
    std::shared_ptr<platform::TUniqueFd> TempDirFd;
    // TempDir's parent is a fresh folder made for this run (the usual name was taken): it goes
    // with TempDir.
    bool TempDirInFreshFolder = false;
    std::string UserID = "9999-99";
    bool ErrorOccurred = false;
    bool FileErrorOccurred = false;
    bool StepFailed = false;
    // A module was left out on the person's answer (its program kept running) while the others
    // went on: the run fails, yet what the others installed is still logged.
    bool ModuleLeftOut = false;
    bool NewModulesFound = false;
    int WizardPage = 0;
    // The run has compared its modules: a change of the module choice now waits for the next run.
    bool ModulesCompared = false;
    bool LogAll = false; // the server asked for every report to be submitted

    // The run ended without any failure flag: the process reports success to its caller.
    bool Succeeded() const {
        return !ErrorOccurred && !StepFailed && !FileErrorOccurred && !ModuleLeftOut;
    }

    // The temporary folder to work in (files are written, read and removed through it).
    const std::string& WorkTempDir() const { return TempDirViaFd.empty() ? TempDir : TempDirViaFd; }
    // `path` as a person reads it: a path through the descriptor shown under TempDir.
    std::string ShownPath(const std::string& path) const {
        if (TempDirViaFd.empty() || !path.starts_with(TempDirViaFd))
            return path;
        return TempDir + path.substr(TempDirViaFd.size());
    }
};

inline constexpr const char* kTempDirBreak = "BREAK";

} // namespace tsv
