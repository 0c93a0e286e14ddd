#pragma once

#include <string>
#include <vector>

namespace tsv::platform {

// Starts argv[0] with the arguments, detached in a session of its own, without a shell and
// without waiting for it. False when it could not be started.
bool StartDetached(const std::vector<std::string>& argv);

} // namespace tsv::platform
