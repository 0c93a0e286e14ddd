#include "startup/ModuleChoice.h"

namespace tsv {

std::optional<int> ApplyModuleChoice(TProgList& list, const std::vector<bool>& checked) {
    for (int i = 0; i < list.Count(); ++i) {
        TProg& prog = list.Prog(i);
        const bool on = static_cast<std::size_t>(i) < checked.size() && checked[i];
        if (!on) {
            prog.ActSuccess = 0;
            continue;
        }
        if (prog.ProgramDirectory.empty())
            return i;
        // A module the wizard has found up to date stays so: it is selected all the same.
        if (prog.ActSuccess != 2)
            prog.ActSuccess = 1;
    }
    return std::nullopt;
}

bool ModuleIsChosen(const TProg& prog) {
    return prog.ActSuccess == 1 || prog.ActSuccess == 2;
}

std::string MissingModuleFolderText(std::string_view name) {
    return "Proszę ustawić katalog dla modułu " + std::string(name) + "!";
}

void LeaveNewModulesOut(const TProgList& list, int firstNew, std::vector<std::string>& errorList) {
    std::vector<int> leftOut;
    for (int i = firstNew; i < list.Count(); ++i)
        if (list.Prog(i).ActSuccess != 1)
            leftOut.push_back(i);
    // A server that lists thousands of modules must not fill every log and report with them.
    if (leftOut.size() > kMaxNewModuleLines) {
        errorList.push_back(
            "Ostrzeżenie: Nowe moduły nie zostały skonfigurowane i zostaną pominięte (liczba "
            "modułów: " +
            std::to_string(leftOut.size()) + ")!");
        return;
    }
    for (const int i : leftOut)
        errorList.push_back("Ostrzeżenie: Nowy moduł " + list.Name(i) +
                            " nie został skonfigurowany i zostanie pominięty!");
}

} // namespace tsv
