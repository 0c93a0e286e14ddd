#pragma once

#include "model/RunState.h"

#include <string>
#include <vector>

namespace tsv {

// Sets TaskMode, SelfUpdateMode, DebugMode and Upd from the first two command-line words
// (argv[1] and argv[2]); later words are never consulted. "task", "selfupdate" and "debug" are
// compared lower-cased, "upd" exactly.
void EvaluateCommandLine(const std::vector<std::string>& words, TRunState& run);

} // namespace tsv
