#pragma once

#include <string>
#include <vector>

namespace tsv {

// A run without any window (no display, or a build without the GUI): start-up and, with
// "task" or "selfupdate", the whole update. Returns the exit status.
int RunHeadless(const std::vector<std::string>& words);

} // namespace tsv
