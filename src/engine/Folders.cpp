#include "engine/Folders.h"

#include "common/Paths.h"
#include "platform/Beneath.h"

namespace tsv {

std::optional<std::string> MakeFolders(std::string path, std::string_view name) {
    const auto sep = name.find_last_of("\\/");
    if (sep == std::string_view::npos)
        return std::nullopt;
    const std::string folders = LinDir(name.substr(0, sep));
    if (!path.empty() && path.back() != '/')
        path += '/';
    // No folder, or a relative one, would mean wherever the process stands: nothing is made.
    if (!IsAbsoluteFolder(path))
        return path + folders.substr(0, folders.find('/'));
    // The folder given is taken as it is; what `name` adds is made beneath it, never through a
    // link that leads out (a subfolder planted as a link to /etc gets no folder made there).
    const platform::TUniqueFd root = platform::OpenFolder(path);
    std::string failed;
    if (root.Valid() && platform::MakeFoldersBeneath(root.Get(), folders, failed))
        return std::nullopt;
    if (!root.Valid())
        failed = folders.substr(0, folders.find('/'));
    return path + failed;
}

bool CreateDirTree(std::string path, std::string_view name, TReporter& reporter, TRunState& run) {
    const auto failed = MakeFolders(std::move(path), name);
    if (!failed)
        return true;
    reporter.WriteError("Błąd: Błąd tworzenia katalogu " + run.ShownPath(*failed) + "!");
    run.StepFailed = true;
    return false;
}

bool TMadeFolders::CreateDirTree(const std::string& path, std::string_view name,
                                 TReporter& reporter, TRunState& run) {
    const auto last = name.find_last_of("\\/");
    std::string folder =
        path + std::string(name.substr(0, last == std::string_view::npos ? 0 : last));
    if (made_.contains(folder))
        return true;
    if (!tsv::CreateDirTree(path, name, reporter, run))
        return false;
    made_.insert(std::move(folder));
    return true;
}

} // namespace tsv
