#pragma once

#include <string>
#include <vector>

namespace tsv::platform {

// Starts argv[0] with the arguments, detached in a session of its own, without a shell and
// without waiting for it. False when it could not be started.
bool StartDetached(const std::vector<std::string>& argv);

// Runs the program (looked up in PATH when the name has no "/") with its standard output
// discarded and waits for it: its exit status, -1 when it could not be started or did not exit
// by itself.
int RunAndWait(const std::vector<std::string>& argv);

} // namespace tsv::platform
