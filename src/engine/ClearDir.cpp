#include "engine/ClearDir.h"

#include "platform/RemoveTree.h"

namespace tsv {

bool ClearDir(const std::string& path, TRunState& run) {
    if (path.empty()) {
        run.ErrorOccurred = true;
        return false;
    }
    return platform::RemoveTree(path);
}

} // namespace tsv
