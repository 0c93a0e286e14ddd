/*
 * Splits the running executable's path into folder and name, builds a session's members from the
 * interface and clock, and gives helpers for per-module temp folders, the stop flag and the status
 * line.
 */
#include "engine/Session.h"

#include "common/Text.h"
#include "engine/RunningPrograms.h"
#include "formats/UpdaterFiles.h"

#include <utility>

namespace tsv {

TExecutable::TExecutable(std::string path) : Path(std::move(path)) {
    const auto slash = Path.find_last_of('/');
    // A path without "/" counts as a name in the current folder "./"; "/opt/t/app" gives Dir
    // "/opt/t/" and Name "app".
    Dir = slash == std::string::npos ? std::string("./") : Path.substr(0, slash + 1);
    Name = slash == std::string::npos ? Path : Path.substr(slash + 1);
}

bool TExecutable::IsNewCopy() const {
    return SameTextIgnoringCase(Name, kUpdaterCopyExeName);
}

TSession::TSession(TUserInterface& ui_, std::string executablePath, std::vector<std::string> words_,
                   const TClock& clock_)
    : ui(ui_), clock(clock_), reporter(ui_, run),
      transfer(ui_, TClientOptions{.Stop = ui_.StopFlag()}, clock_), exe(std::move(executablePath)),
      words(std::move(words_)) {}

std::string TSession::ModuleTempDirFor(int index) const {
    return run.WorkTempDir() + std::to_string(index) + "/";
}

bool TSession::Stopping() const {
    const std::atomic<bool>* stop = ui.StopFlag();
    // A UI without a stop flag never reports stopping.
    return stop != nullptr && stop->load();
}

void TSession::Status(std::string_view text) {
    // File names from the server reach the status line (and a terminal, without a display).
    ui.SetStatus(EscapeControls(text));
    ui.ProcessEvents();
}

} // namespace tsv
