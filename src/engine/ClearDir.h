#pragma once

#include "model/RunState.h"

#include <string>

namespace tsv {

// Deletes the folder `path` with everything in it, never following a link out of it. An empty
// path deletes nothing, sets ErrorOccurred and returns false: the caller then writes the log
// and the report and ends the run. True when the folder is gone.
bool ClearDir(const std::string& path, TRunState& run);

// Removes the run's temporary folder with everything in it (through the descriptor it was
// checked by), and the fresh folder made for it when the usual one was taken. Only a folder
// start-up prepared (ending in "temp_tsd/") is ever removed. Returns false when something could
// not be removed.
bool RemoveTempDir(const TRunState& run);

} // namespace tsv
