#pragma once

#include "engine/Session.h"

#include <string_view>

namespace tsv {

inline constexpr std::string_view kAlreadyRunning = "Błąd: Program Tessivane jest już uruchomiony!";

// One run at a time: takes the lock on the updater's folder (platform::TryLockFolder) into
// session.RunLock before the run touches anything. An automatic run, and the new copy that a
// self-update started (its old copy lets the lock go as it ends), wait for a run that holds it up
// to RunLockWait seconds; a wizard started by hand says at once that another run is under way.
// Returns false when the process must end: kAlreadyRunning is recorded (WriteError). A folder
// that cannot be locked at all is run without the lock, with a warning.
bool TakeRunLock(TSession& session);

} // namespace tsv
