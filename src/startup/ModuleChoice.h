#pragma once

#include "model/Modules.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsv {

// The module dialog shows a module checked when the person has chosen to update it.
bool ModuleIsChosen(const TProg& prog);

// One row of the module dialog as the person left it.
struct TModuleChoiceRow {
    bool Checked = false;
    std::string Folder; // local form, ending in "/"; "" when none is set
};

// How the module dialog's OK ended.
struct TModuleChoiceResult {
    // The first checked module without a folder: nothing was changed (the dialog warns and
    // stays open).
    std::optional<int> MissingFolder;
    // Something was changed that this run no longer takes up: it holds from the next run.
    bool ForLaterRuns = false;
};

// The module dialog's OK over the modules in list order (`rows` by position). Nothing is changed
// while a checked module has no folder. Otherwise every module's choice (Selected,
// ChosenDirectory) becomes its row. Before the run has compared its modules (`compared` false)
// the run takes the choice up at once (ActSuccess 1 or 0, ProgramDirectory); afterwards the run
// goes on with what it compared, and a changed choice waits for the next run.
TModuleChoiceResult ApplyModuleChoice(TProgList& list, const std::vector<TModuleChoiceRow>& rows,
                                      bool compared);

// "Proszę ustawić katalog dla modułu <name>!"
std::string MissingModuleFolderText(std::string_view name);

// Said when the module dialog's OK changed a choice after the run had compared its modules.
inline constexpr std::string_view kModuleChoiceForLaterRuns =
    "Zmiany ustawień modułów zostaną uwzględnione przy następnej aktualizacji.";

// At most this many new modules are named one line each; more get one line that counts them.
inline constexpr std::size_t kMaxNewModuleLines = 20;

// Without a display nobody can choose the modules that only the server names: they stay
// unselected and the run records, once for each (or once for all of more than
// kMaxNewModuleLines), that it leaves them out. `firstNew` is the position of the first module
// the configuration did not know.
void LeaveNewModulesOut(const TProgList& list, int firstNew, std::vector<std::string>& errorList);

} // namespace tsv
