#include "engine/RunningPrograms.h"

#include "common/Paths.h"
#include "common/Text.h"
#include "formats/ServerNames.h"
#include "formats/UpdaterFiles.h"
#include "platform/Beneath.h"
#include "platform/Descriptor.h"
#include "platform/Environment.h"
#include "platform/Files.h"
#include "platform/Processes.h"

#include <thread>

namespace tsv {
namespace {

// The module's program, opened beneath its folder: a program path that a link leads out of the
// folder is not the module's program, and its file is neither looked at nor changed.
platform::TUniqueFd OpenProgram(const TProg& prog) {
    const platform::TUniqueFd root = platform::OpenFolder(prog.ProgramDirectory);
    if (!root.Valid())
        return {};
    return platform::OpenRegularFileBeneath(root.Get(), LinDir(prog.ExePath));
}

bool ProgramIsClosed(const TProg& prog) {
    if (prog.ExePath.empty())
        return true;
    // A program path from the server that points outside the module folder is not looked at.
    if (!IsSafeRelativeName(prog.ExePath))
        return true;
    const platform::TUniqueFd program = OpenProgram(prog);
    if (!program.Valid())
        return true;
    // Read-only on this system is a missing owner write bit; cleared through the descriptor of
    // the file checked, never by a path a link could lead elsewhere.
    platform::MakeOwnerWritable(program.Get());
    const std::string path = LocalPath(prog.ProgramDirectory, prog.ExePath);
    // Copying the file onto itself, the other test of the Windows version, always fails here.
    return platform::CanOpenForWriting(path) && !platform::IsFileInUse(path);
}

// Another process that runs `folder` + a file named `wanted` (upper-cased).
bool RunsUpdater(const platform::TProcessEntry& p, const std::string& wanted,
                 std::string_view folder) {
    return p.Pid != platform::OwnProcessId() && ToUpper(p.ExeName) == wanted &&
           p.ExePath.size() == folder.size() + p.ExeName.size() && p.ExePath.starts_with(folder);
}

} // namespace

bool KillProcessExcept(std::string_view procName, int ownPid) {
    const std::string wanted = ToUpper(procName);
    bool result = false;
    for (const auto& p : platform::ListProcesses()) {
        if (p.Pid == ownPid || ToUpper(p.ExeName) != wanted)
            continue;
        result = platform::TerminateProcess(p.Pid);
    }
    return result;
}

bool KillUpdaterProcesses(std::string_view exeName, std::string_view folder) {
    bool result = false;
    for (const auto& p : platform::ListProcesses())
        if (RunsUpdater(p, ToUpper(exeName), folder))
            result = platform::TerminateProcess(p.Pid);
    return result;
}

bool WaitForUpdaterProcesses(std::string_view exeName, std::string_view folder,
                             std::chrono::milliseconds timeout) {
    const std::string wanted = ToUpper(exeName);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        bool running = false;
        for (const auto& p : platform::ListProcesses())
            running = running || RunsUpdater(p, wanted, folder);
        if (!running)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool KillProcess(std::string_view procName) {
    return KillProcessExcept(procName, platform::OwnProcessId());
}

std::string_view OtherUpdaterExeName(std::string_view ownExeName) {
    return SameTextIgnoringCase(ownExeName, kUpdaterExeName) ? kUpdaterCopyExeName
                                                             : kUpdaterExeName;
}

TProgramClosedResult CheckProgramClosed(const TProg& prog, const TRunState& run,
                                        TUserInterface& ui) {
    for (;;) {
        if (ProgramIsClosed(prog))
            return {1, false};
        if (run.TaskMode)
            return {0, false};
        const std::string text = "Proszę zamknąć program " + prog.NazwaProgramu +
                                 " i kliknąć \"OK\" w celu dokonania aktualizacji";
        if (!ui.Ask(text, kCloseProgramCaption, TAskButtons::OkCancel, TMsgIcon::Question, false))
            return {0, true};
    }
}

bool DirExists(std::string_view dir, std::string_view ownDir) {
    if (ToUpper(IsDir(dir)) == ToUpper(IsDir(ownDir)))
        return true;
    return platform::PathExists(std::string(dir));
}

bool DirExists(std::string_view dir) {
    return DirExists(dir, platform::ExecutableDir());
}

} // namespace tsv
