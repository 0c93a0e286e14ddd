#include "engine/Folders.h"

#include <filesystem>

namespace tsv {

bool CreateDirTree(std::string path, std::string_view name, TReporter& reporter, TRunState& run) {
    for (;;) {
        const auto sep = name.find_first_of("\\/");
        if (sep == std::string_view::npos)
            return true;
        const std::string folder = path + std::string(name.substr(0, sep));
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) {
            std::filesystem::create_directory(folder, ec);
            if (ec || !std::filesystem::is_directory(folder, ec)) {
                reporter.WriteError("Błąd: Błąd tworzenia katalogu " + folder + "!");
                run.StepFailed = true;
                return false;
            }
        }
        path = folder + "/";
        name.remove_prefix(sep + 1);
    }
}

} // namespace tsv
