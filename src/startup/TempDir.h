#pragma once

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

// Sets run.TempDir to base + "temp_tsd/" and makes it: missing levels with CreateDirTree, the
// last one private to this user. A folder that cannot be made private (a symlink, another
// user's, writable by others) is refused like one that cannot be created: the run must not
// download into a place others control. Returns false, with the error recorded and
// run.TempDir set to "BREAK", when there is no usable folder.
bool PrepareTempDir(const std::string& base, TRunState& run, TReporter& reporter);

// Removes the run's temporary folder with everything in it. Only a folder this run prepared
// (ending in "temp_tsd/") is ever removed. Returns false when something could not be removed.
bool RemoveTempDir(const TRunState& run);

} // namespace tsv
