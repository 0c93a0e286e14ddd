#include "engine/ClearDir.h"

#include "platform/Files.h"
#include "platform/RemoveTree.h"

namespace tsv {

bool ClearDir(const std::string& path, TRunState& run) {
    if (path.empty()) {
        run.ErrorOccurred = true;
        return false;
    }
    return platform::RemoveTree(path);
}

bool RemoveTempDir(const TRunState& run) {
    const std::string& dir = run.TempDir;
    if (dir == kTempDirBreak || dir.size() <= 10 || !dir.ends_with("/temp_tsd/"))
        return false;
    if (!platform::RemoveTree(run.WorkTempDir()))
        return false;
    if (run.TempDirInFreshFolder)
        // The fresh folder above goes too when nothing else is in it.
        static_cast<void>(platform::RemoveEmptyFolder(dir.substr(0, dir.size() - 9)));
    return true;
}

} // namespace tsv
