#pragma once

#include <string>
#include <vector>

namespace tsv {

// A run with windows: the splash window during start-up and an automatic run, then the wizard.
// Returns the exit status.
int RunWithWindows(int argc, char** argv, const std::vector<std::string>& words);

} // namespace tsv
