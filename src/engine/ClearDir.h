#pragma once

#include "model/RunState.h"

#include <string>

namespace tsv {

// Deletes the folder `path` with everything in it, never following a link out of it. An empty
// path deletes nothing, sets ErrorOccurred and returns false: the caller then writes the log
// and the report and ends the run. True when the folder is gone.
bool ClearDir(const std::string& path, TRunState& run);

} // namespace tsv
