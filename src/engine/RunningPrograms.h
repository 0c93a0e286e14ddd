#pragma once

#include "model/Modules.h"
#include "model/RunState.h"
#include "model/UserInterface.h"

#include <chrono>
#include <string>
#include <string_view>

namespace tsv {

// Ends every process whose executable file name equals `procName`, ignoring letter case; never
// the own process. Returns whether the last termination attempted succeeded (false when none).
bool KillProcess(std::string_view procName);
// The same, with `ownPid` taken as the own process.
bool KillProcessExcept(std::string_view procName, int ownPid);

// Ends the processes that run `folder` + `exeName` (name compared ignoring case), never the own
// process: the updater's two copies only ever end each other, not another installation's.
bool KillUpdaterProcesses(std::string_view exeName, std::string_view folder);
// Waits until no other process runs `folder` + `exeName`; false when one still does after
// `timeout`.
bool WaitForUpdaterProcesses(std::string_view exeName, std::string_view folder,
                             std::chrono::milliseconds timeout);

// The executable that start-up ends so that the two never run side by side: the copy when this
// process is the main executable (letter case ignored), the main executable otherwise.
std::string_view OtherUpdaterExeName(std::string_view ownExeName);

inline constexpr std::string_view kCloseProgramCaption = "Zamknięcie...";

struct [[nodiscard]] TProgramClosedResult {
    int ProgramClosed = 1;      // 1: the installation may go on; 0: the program is running
    bool UserCancelled = false; // the wizard's user gave up: its last page reports errors
};

// Whether the module's program (ProgramDirectory + ExePath) may be replaced. In the wizard a
// running program makes the updater ask the user to close it, as often as the user answers OK;
// an automatic run never asks.
TProgramClosedResult CheckProgramClosed(const TProg& prog, const TRunState& run,
                                        TUserInterface& ui);

// True when `dir` is the updater's own folder (`ownDir`; letter case and separators ignored)
// or when something exists at `dir`.
bool DirExists(std::string_view dir, std::string_view ownDir);
// The same with the folder of the running executable.
bool DirExists(std::string_view dir);

} // namespace tsv
