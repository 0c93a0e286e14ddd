#include "startup/ModuleChoice.h"

namespace tsv {

TModuleChoiceResult ApplyModuleChoice(TProgList& list, const std::vector<TModuleChoiceRow>& rows,
                                      bool compared) {
    const auto rowOf = [&rows](int i) {
        return static_cast<std::size_t>(i) < rows.size() ? rows[i] : TModuleChoiceRow{};
    };
    // Checked first, written after: a choice is kept whole or not at all.
    for (int i = 0; i < list.Count(); ++i)
        if (const auto row = rowOf(i); row.Checked && row.Folder.empty())
            return {i, false};
    TModuleChoiceResult result;
    for (int i = 0; i < list.Count(); ++i) {
        TProg& prog = list.Prog(i);
        const TModuleChoiceRow row = rowOf(i);
        const bool changed = row.Checked != prog.Selected || row.Folder != prog.ChosenDirectory;
        prog.Selected = row.Checked;
        prog.ChosenDirectory = row.Folder;
        if (!compared) {
            prog.ActSuccess = row.Checked ? TActSuccess::Selected : TActSuccess::NotSelected;
            prog.ProgramDirectory = prog.ChosenDirectory;
        } else if (changed) {
            // The run compared its modules with the folders they had: a module ticked now was
            // not compared, one moved now was compared elsewhere.
            result.ForLaterRuns = true;
        }
    }
    return result;
}

bool ModuleIsChosen(const TProg& prog) {
    return prog.Selected;
}

std::string MissingModuleFolderText(std::string_view name) {
    return "Proszę ustawić katalog dla modułu " + std::string(name) + "!";
}

void LeaveNewModulesOut(const TProgList& list, int firstNew, std::vector<std::string>& errorList) {
    std::vector<int> leftOut;
    for (int i = firstNew; i < list.Count(); ++i)
        if (!list.Prog(i).Selected)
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
