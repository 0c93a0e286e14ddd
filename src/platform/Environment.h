#pragma once

#include <optional>
#include <string>

namespace tsv::platform {

// The variable's value; nullopt when it is not set.
std::optional<std::string> GetEnv(const char* name);
// The variable's value, or "" when it is not set.
std::string GetEnvOr(const char* name, std::string fallback = {});

// Full path of the running executable.
std::string ExecutablePath();
// Folder of the running executable, ending in "/".
std::string ExecutableDir();

// The effective user id of the running process.
unsigned EffectiveUserId();

// A graphical session can be reached (DISPLAY or WAYLAND_DISPLAY is set).
bool HasDisplay();
// Standard error goes to a terminal.
bool StderrIsTerminal();

} // namespace tsv::platform
