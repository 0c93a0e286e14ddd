#include "engine/Folders.h"

#include <filesystem>

namespace tsv {

std::optional<std::string> MakeFolders(std::string path, std::string_view name) {
    for (;;) {
        const auto sep = name.find_first_of("\\/");
        if (sep == std::string_view::npos)
            return std::nullopt;
        const std::string folder = path + std::string(name.substr(0, sep));
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) {
            std::filesystem::create_directory(folder, ec);
            if (ec || !std::filesystem::is_directory(folder, ec))
                return folder;
        }
        path = folder + "/";
        name.remove_prefix(sep + 1);
    }
}

bool CreateDirTree(std::string path, std::string_view name, TReporter& reporter, TRunState& run) {
    const auto failed = MakeFolders(std::move(path), name);
    if (!failed)
        return true;
    reporter.WriteError("Błąd: Błąd tworzenia katalogu " + *failed + "!");
    run.StepFailed = true;
    return false;
}

} // namespace tsv
