#include "platform/FileReplace.h"

#include "platform/Descriptor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tsv::platform {
namespace {

// A mkostemp pattern beside `target`: a dot name, which readers of a folder (cron among them)
// skip while it is being written.
std::string TempSiblingPattern(const std::string& target) {
    const auto slash = target.rfind('/');
    const auto name = slash == std::string::npos ? 0 : slash + 1;
    return target.substr(0, name) + "." + target.substr(name) + ".tsv-XXXXXX";
}

} // namespace

TFileResult ReplaceFileWithCopy(const std::string& source, const std::string& target,
                                const TCopyProgress& progress, const TCopyFinish& finish) {
    const auto slash = target.rfind('/');
    TStagedBatch batch(slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1));
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (TFileResult staged = batch.Stage(source, name, progress, finish); !staged.Ok())
        return staged;
    auto failed = batch.Commit();
    return failed.empty() ? TFileResult::Success() : std::move(failed.front());
}

bool ReplaceFileWithCopy(const std::string& source, const std::string& target,
                         const TCopyProgress& progress, const TCopyFinish& finish,
                         std::string& error) {
    TFileResult result = ReplaceFileWithCopy(source, target, progress, finish);
    if (result.Ok())
        return true;
    error = std::move(result.Message);
    return false;
}

TFileResult WriteFileAtomically(const std::string& path, std::string_view content, unsigned mode) {
    std::string temp = TempSiblingPattern(path);
    TUniqueFd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (!out.Valid())
        return TFileResult::FromErrno(TFileFailure::Target, path, errno);
    // fchmod, not the umask: the mode is part of what the caller asked for.
    if (::fchmod(out.Get(), static_cast<mode_t>(mode)) != 0 ||
        !WriteAll(out.Get(), content.data(), content.size()) || ::fdatasync(out.Get()) != 0 ||
        !out.Close() || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno != 0 ? errno : EIO;
        ::unlink(temp.c_str());
        return TFileResult::FromErrno(TFileFailure::Target, path, err);
    }
    // Without this the rename may not survive a crash, leaving the old file or none.
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const TUniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid())
        ::fsync(dir.Get());
    return TFileResult::Success();
}

} // namespace tsv::platform
