/*
 * Picks and prepares the run's temporary folder. TempBaseFromEnvironment takes the base from TEMP,
 * then TMPDIR, then a per-user folder under /tmp. PrepareTempDirWithFallback creates the missing
 * levels of the base, or treats the per-user default base through OwnFallback. It then opens the
 * base through platform::OpenCheckedFolder and makes a private temp_tsd folder in it through the
 * descriptor. On success the run gets TempDir, the shared descriptor TempDirFd and the /proc path
 * TempDirViaFd. Every failure goes through Fail, which sets TempDir to kTempDirBreak and
 * StepFailed.
 */
#include "startup/TempDir.h"

#include "common/Paths.h"
#include "platform/Environment.h"
#include "platform/Files.h"
#include "platform/PrivateFolder.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace tsv {
namespace {

constexpr const char* kTempLevel = "temp_tsd";

// Returns false so that callers can return its result directly. An empty level records no message.
bool Fail(TRunState& run, TReporter& reporter, const std::string& level) {
    if (!level.empty())
        reporter.WriteError("Błąd: Błąd tworzenia katalogu " + level + "!");
    run.TempDir = kTempDirBreak;
    run.StepFailed = true;
    return false;
}

// Makes every missing level of `folder` (absolute, ending in "/"); links on the way are
// followed, as TEMP may lie below one. Empty on success, else the level that failed.
std::string MakeLevels(const std::string& folder) {
    std::size_t end = 0;
    // The search starts at index 1, so the root "/" is skipped. Example: "/a/b/" tries "/a", then
    // "/a/b".
    while ((end = folder.find('/', end + 1)) != std::string::npos) {
        std::string level = folder.substr(0, end);
        std::error_code ec;
        if (std::filesystem::is_directory(level, ec))
            continue;
        // The error is only checked together with a second look, so a level another process made
        // in the meantime still counts as made.
        std::filesystem::create_directory(level, ec);
        if (ec || !std::filesystem::is_directory(level, ec))
            return level;
    }
    return {};
}

// The user's own fallback folder, or a fresh one when its name is taken. Empty when neither
// can be had.
std::string OwnFallback(const std::string& fallback, TRunState& run, TReporter& reporter) {
    // Drops the trailing "/": "/tmp/tessivane-1000/" becomes "/tmp/tessivane-1000".
    const std::string path = fallback.substr(0, fallback.size() - 1);
    switch (platform::EnsurePrivateFolder(path)) {
    case platform::TPrivateFolderResult::Ready:
        return fallback;
    case platform::TPrivateFolderResult::NotCreated:
        Fail(run, reporter, path);
        return {};
    case platform::TPrivateFolderResult::Unsafe:
        break;
    }
    // An Unsafe result means the name is not usable as this user's folder, so a fresh folder next
    // to it is tried.
    const auto fresh = platform::MakeUniqueFolder(path + "-XXXXXX");
    if (!fresh.Ok()) {
        Fail(run, reporter, path);
        return {};
    }
    reporter.WriteError("Ostrzeżenie: Katalog tymczasowy " + path +
                        " jest zajęty przez innego użytkownika!");
    run.TempDirInFreshFolder = true;
    return fresh.Value + "/";
}

} // namespace

std::string DefaultTempBase() {
    return "/tmp/tessivane-" + std::to_string(platform::EffectiveUserId()) + "/";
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
    return PrepareTempDirWithFallback(base, DefaultTempBase(), run, reporter);
}

bool PrepareTempDirWithFallback(const std::string& base, const std::string& fallback,
                                TRunState& run, TReporter& reporter) {
    if (base.empty())
        return Fail(run, reporter, {});
    std::string folder = IsDir(base);
    run.TempDir = folder + kTempLevel + "/";
    // The default base lies in a shared /tmp, so it goes through the ownership check rather than
    // plain level creation.
    if (folder == IsDir(fallback)) {
        folder = OwnFallback(IsDir(fallback), run, reporter);
        if (folder.empty())
            return false;
    } else if (const std::string failed = MakeLevels(folder); !failed.empty()) {
        return Fail(run, reporter, failed);
    }

    platform::TCheckedFolder checked = platform::OpenCheckedFolder(folder);
    if (!checked.Fd.Valid())
        return Fail(run, reporter, checked.Unsafe);
    // The subfolder is made relative to the opened descriptor, not through a path.
    if (platform::EnsurePrivateFolderAt(checked.Fd.Get(), kTempLevel) !=
        platform::TPrivateFolderResult::Ready)
        return Fail(run, reporter, checked.Path + kTempLevel);

    run.TempDir = checked.Path + kTempLevel + "/";
    // Shared ownership keeps the descriptor open for as long as any holder of the run state's
    // pointer keeps it.
    run.TempDirFd = std::make_shared<platform::TUniqueFd>(std::move(checked.Fd));
    // Paths through the descriptor: libraries that take paths (libzip, the streams) work through
    // it as well.
    run.TempDirViaFd =
        "/proc/self/fd/" + std::to_string(run.TempDirFd->Get()) + "/" + kTempLevel + "/";
    return true;
}

} // namespace tsv
