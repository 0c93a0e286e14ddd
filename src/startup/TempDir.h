#pragma once

#include "engine/ClearDir.h"
#include "model/Reporter.h"
#include "model/RunState.h"

#include <string>

namespace tsv {

// The folder under which the run's temporary folder lies: TEMP, else TMPDIR, else the user's own
// DefaultTempBase(), as an absolute folder ending in "/".
std::string TempBaseFromEnvironment();

// "/tmp/tessivane-<uid>/": without TEMP or TMPDIR (cron, most sessions) every user, root
// included, gets a folder of its own instead of sharing one that the first user would own.
std::string DefaultTempBase();

// Sets run.TempDir to base + "temp_tsd/" and makes it: missing levels of base first, then the
// checks. Every level above temp_tsd must be one only root or this user can change
// (OpenCheckedFolder), and temp_tsd must be private to this user; a folder that fails is refused
// like one that cannot be created ("Błąd: Błąd tworzenia katalogu " + level + "!"): the run must
// not download into a place others control. The checked folder stays open (run.TempDirFd) and
// the run works through it (run.WorkTempDir()); run.TempDir is the real path, for people.
// When base is DefaultTempBase() and that name is taken by someone else (another user's folder,
// a link, a file, a folder others can write), a fresh folder "/tmp/tessivane-<uid>-XXXXXX" is used
// instead, with "Ostrzeżenie: Katalog tymczasowy /tmp/tessivane-<uid> jest zajęty przez innego
// użytkownika!": a squatter must not switch updates off. Returns false, with the error recorded
// and run.TempDir set to "BREAK", when there is no usable folder.
bool PrepareTempDir(const std::string& base, TRunState& run, TReporter& reporter);
// The same with `fallback` in place of DefaultTempBase() (tests).
bool PrepareTempDirWithFallback(const std::string& base, const std::string& fallback,
                                TRunState& run, TReporter& reporter);

} // namespace tsv
