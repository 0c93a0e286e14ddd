#include "startup/TempDir.h"

#include "common/Paths.h"
#include "engine/Folders.h"
#include "platform/Environment.h"
#include "platform/PrivateFolder.h"
#include "platform/RemoveTree.h"

#include <filesystem>
#include <unistd.h>
#include <vector>

namespace tsv {

std::string DefaultTempBase() {
    return "/tmp/tessivane-" + std::to_string(::geteuid()) + "/";
}

std::string TempBaseFromEnvironment() {
    std::string base = platform::GetEnvOr("TEMP");
    if (base.empty())
        base = platform::GetEnvOr("TMPDIR");
    if (base.empty())
        return DefaultTempBase();
    std::error_code ec;
    auto absolute = std::filesystem::absolute(base, ec);
    return IsDir(ec ? base : absolute.lexically_normal().string());
}

bool PrepareTempDir(const std::string& base, TRunState& run, TReporter& reporter) {
    const std::string tempDir = IsDir(base) + "temp_tsd/";
    run.TempDir = tempDir;
    const bool levelsMade = !base.empty() && CreateDirTree("/", tempDir.substr(1), reporter, run);
    // The shared /tmp fallback is private to this user as a whole: whoever owns the level above
    // temp_tsd could swap the folder under a running update.
    std::vector<std::string> mustBePrivate;
    if (IsDir(base) == DefaultTempBase())
        mustBePrivate.push_back(DefaultTempBase().substr(0, DefaultTempBase().size() - 1));
    mustBePrivate.push_back(tempDir.substr(0, tempDir.size() - 1));
    for (std::size_t i = 0; levelsMade && i < mustBePrivate.size(); ++i) {
        if (platform::EnsurePrivateFolder(mustBePrivate[i]) !=
            platform::TPrivateFolderResult::Ready) {
            reporter.WriteError("Błąd: Błąd tworzenia katalogu " + mustBePrivate[i] + "!");
            break;
        }
        if (i + 1 == mustBePrivate.size())
            return true;
    }
    run.TempDir = kTempDirBreak;
    run.StepFailed = true;
    return false;
}

bool RemoveTempDir(const TRunState& run) {
    const std::string& dir = run.TempDir;
    if (dir == kTempDirBreak || dir.size() <= 10 || !dir.ends_with("/temp_tsd/"))
        return false;
    return platform::RemoveTree(dir);
}

} // namespace tsv
