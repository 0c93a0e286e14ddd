#pragma once

#include "support/RunProcess.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tsv::test {

// Starts argv[0] as SpawnProcess does and follows its system calls (ptrace) until it ends. The
// process is killed as it is about to make its `killAt`-th rename whose new name (a full path)
// `counts` accepts: that rename and every later one never happen, the ones before it all did.
// Renames that `counts` refuses go by. Returns how many counted renames the process made (at
// most killAt - 1); it is reaped, and killed when it outlives `timeout`.
int KillAtRename(const std::vector<std::string>& argv, const ProcessOptions& options,
                 const std::function<bool(const std::filesystem::path& newName)>& counts,
                 int killAt, std::chrono::seconds timeout = std::chrono::seconds(120));

} // namespace tsv::test
