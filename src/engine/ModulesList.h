#pragma once

#include "model/Modules.h"
#include "model/RunState.h"

#include <string_view>

namespace tsv {

// Merges the fetched modules list (its bytes as received; UTF-8 or Windows-1250; lines read
// with ParseModulesList) into `list`. A known module (name compared without regard to case)
// takes the server's IndexFile, SourceDirectory and ExePath and keeps its folder and selection;
// an unknown one is appended unselected and without a folder, and sets run.NewModulesFound.
void MergeModulesList(std::string_view fetchedBytes, TProgList& list, TRunState& run);

} // namespace tsv
