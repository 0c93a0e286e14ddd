/*
 * Reads environment variables and facts about the running process: its executable's path and
 * folder, its effective user, a graphical display and whether standard error is a terminal.
 */
#include "platform/Environment.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace tsv::platform {

std::optional<std::string> GetEnv(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr)
        return std::nullopt;
    return std::string(v);
}

std::string GetEnvOr(const char* name, std::string fallback) {
    auto v = GetEnv(name);
    // A variable set to an empty value gives "", not the fallback.
    return v ? *v : std::move(fallback);
}

std::string ExecutablePath() {
    std::error_code ec;
    // The /proc/self/exe link names the running executable; on failure the path is "".
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

std::string ExecutableDir() {
    const std::string path = ExecutablePath();
    const auto slash = path.rfind('/');
    // A path without a slash, the empty one after a failed read included, gives "./".
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

bool HasDisplay() {
    // A variable that is set but empty counts as no display.
    return !GetEnvOr("DISPLAY").empty() || !GetEnvOr("WAYLAND_DISPLAY").empty();
}

bool StderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

unsigned EffectiveUserId() {
    return static_cast<unsigned>(::geteuid());
}

} // namespace tsv::platform
