// Where a module is installed when the wizard cannot find it: the registered Vantora, a folder
// the user picks, or giving up.
#include "runs/InstallDir.h"

#include "common/Paths.h"
#include "formats/ServerNames.h"
#include "platform/Files.h"
#include "platform/Registry.h"

namespace tsv {

std::string CommandFolder(std::string_view command) {
    const auto last = command.find_last_of("/\\");
    if (last == std::string_view::npos)
        return {};
    return IsDir(command.substr(0, last + 1));
}

std::string RegisteredVantoraFolder() {
    const auto command =
        platform::ReadRegistryValue("HKEY_CLASSES_ROOT", kVantoraOpenCommandKey, "@");
    return command ? CommandFolder(*command) : std::string();
}

bool ProgramFileExists(const TProg& prog) {
    if (prog.ProgramDirectory.empty() || !IsSafeRelativeName(prog.ExePath))
        return false;
    return platform::FileExists(LocalPath(prog.ProgramDirectory, prog.ExePath));
}

bool LookUpInstallation(TSession& s, TProg& prog) {
    const std::string found = RegisteredVantoraFolder();
    if (found.empty()) {
        prog.ProgramDirectory.clear();
        return true;
    }
    const auto choice = s.ui.ChooseInstallDir(found, platform::DirExists(found), s.exe.Dir);
    if (choice.GaveUp)
        return false;
    prog.ProgramDirectory = choice.Folder;
    return true;
}

bool AskForMissingFolder(TSession& s, TProg& prog, const std::string& folder) {
    if (s.ui.Ask("Brak katalogu docelowego " + folder +
                     "!\nCzy chcesz zamknąć aplikację Tessivane?",
                 "Błąd katalogu", TAskButtons::OkCancel, TMsgIcon::Warning, true)) {
        s.reporter.ErrorList.emplace_back("Katalog docelowy nie istnieje!");
        return false;
    }
    const auto chosen =
        s.ui.BrowseForFolder("Wskaż katalog do instalacji oprogramowania:", prog.ProgramDirectory);
    prog.ProgramDirectory = IsDir(chosen ? *chosen : prog.ProgramDirectory);
    return true;
}

} // namespace tsv
