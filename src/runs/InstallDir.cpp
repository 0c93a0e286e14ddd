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
    if (!IsAbsoluteFolder(prog.ProgramDirectory) || !IsSafeRelativeName(prog.ExePath))
        return false;
    return platform::FileExists(LocalPath(prog.ProgramDirectory, prog.ExePath));
}

void KeepConfirmedChoices(TSession& s) {
    if (!s.KeepChoices)
        return;
    if (const auto why = s.KeepChoices())
        s.reporter.WriteError(
            "Ostrzeżenie: Wybór nie został zapisany i obowiązuje tylko w tej aktualizacji (" +
            *why + ")!");
}

bool LookUpInstallation(TSession& s, TProg& prog) {
    const std::string found = RegisteredVantoraFolder();
    if (found.empty()) {
        // Nothing to offer: the missing-folder question follows.
        prog.ProgramDirectory.clear();
        return true;
    }
    const auto choice = s.ui.ChooseInstallDir(found, platform::DirExists(found), s.exe.Dir);
    if (choice.GaveUp)
        return false;
    prog.ProgramDirectory = choice.Folder;
    // Closing the dialog keeps the folder found, also one that does not exist: only a folder
    // that is there is worth keeping for later runs.
    if (IsAbsoluteFolder(choice.Folder) && platform::DirExists(choice.Folder)) {
        prog.ChosenDirectory = choice.Folder;
        KeepConfirmedChoices(s);
    }
    return true;
}

std::string MissingFolderQuestion(std::string_view module, const std::string& folder) {
    const std::string missing =
        folder.empty()
            ? "Nie ustawiono katalogu docelowego modułu " + std::string(module) + "!"
            : "Brak katalogu docelowego " + folder + " modułu " + std::string(module) + "!";
    return missing + "\nCzy chcesz zamknąć aplikację Tessivane?";
}

bool AskForMissingFolder(TSession& s, TProg& prog, std::string_view module,
                         const std::string& folder) {
    if (s.ui.Ask(MissingFolderQuestion(module, folder), "Błąd katalogu", TAskButtons::OkCancel,
                 TMsgIcon::Warning, true)) {
        s.reporter.ErrorList.emplace_back("Katalog docelowy nie istnieje!");
        return false;
    }
    const auto chosen =
        s.ui.BrowseForFolder("Wskaż katalog do instalacji oprogramowania:", prog.ProgramDirectory);
    if (!chosen)
        return true;
    prog.ProgramDirectory = IsDir(*chosen);
    if (IsAbsoluteFolder(prog.ProgramDirectory)) {
        prog.ChosenDirectory = prog.ProgramDirectory;
        KeepConfirmedChoices(s);
    }
    return true;
}

} // namespace tsv
