#include "startup/TempDir.h"

#include "common/Paths.h"
#include "engine/Folders.h"
#include "platform/Environment.h"
#include "platform/PrivateFolder.h"

#include <filesystem>

namespace tsv {

std::string TempBaseFromEnvironment() {
    std::string base = platform::GetEnvOr("TEMP");
    if (base.empty())
        base = platform::GetEnvOr("TMPDIR");
    if (base.empty())
        base = "/tmp";
    std::error_code ec;
    auto absolute = std::filesystem::absolute(base, ec);
    return IsDir(ec ? base : absolute.lexically_normal().string());
}

bool PrepareTempDir(const std::string& base, TRunState& run, TReporter& reporter) {
    const std::string tempDir = IsDir(base) + "temp_tsd/";
    run.TempDir = tempDir;
    const bool levelsMade = !base.empty() && CreateDirTree("/", tempDir.substr(1), reporter, run);
    if (levelsMade) {
        const auto folder = tempDir.substr(0, tempDir.size() - 1);
        switch (platform::EnsurePrivateFolder(folder)) {
        case platform::TPrivateFolderResult::Ready:
            return true;
        case platform::TPrivateFolderResult::NotCreated:
        case platform::TPrivateFolderResult::Unsafe:
            reporter.WriteError("Błąd: Błąd tworzenia katalogu " + folder + "!");
            break;
        }
    }
    run.TempDir = kTempDirBreak;
    run.StepFailed = true;
    return false;
}

bool RemoveTempDir(const TRunState& run) {
    const std::string& dir = run.TempDir;
    if (dir == kTempDirBreak || dir.size() <= 10 || !dir.ends_with("/temp_tsd/"))
        return false;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return !ec;
}

} // namespace tsv
