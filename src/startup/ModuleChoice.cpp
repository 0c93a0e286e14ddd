#include "startup/ModuleChoice.h"

namespace tsv {

std::optional<int> ApplyModuleChoice(TProgList& list, const std::vector<bool>& checked) {
    for (int i = 0; i < list.Count(); ++i) {
        TProg& prog = list.Prog(i);
        const bool on = static_cast<std::size_t>(i) < checked.size() && checked[i];
        if (!on) {
            prog.ActSuccess = TActSuccess::NotSelected;
            continue;
        }
        if (prog.ProgramDirectory.empty())
            return i;
        // A module the wizard has found up to date stays so: it is selected all the same.
        if (prog.ActSuccess != TActSuccess::UpToDate)
            prog.ActSuccess = TActSuccess::Selected;
    }
    return std::nullopt;
}

bool ModuleIsChosen(const TProg& prog) {
    return prog.ActSuccess == TActSuccess::Selected || prog.ActSuccess == TActSuccess::UpToDate;
}

std::string MissingModuleFolderText(std::string_view name) {
    return "Proszę ustawić katalog dla modułu " + std::string(name) + "!";
}

void LeaveNewModulesOut(const TProgList& list, int firstNew, std::vector<std::string>& errorList) {
    for (int i = firstNew; i < list.Count(); ++i)
        if (list.Prog(i).ActSuccess != TActSuccess::Selected)
            errorList.push_back("Ostrzeżenie: Nowy moduł " + list.Name(i) +
                                " nie został skonfigurowany i zostanie pominięty!");
}

} // namespace tsv
