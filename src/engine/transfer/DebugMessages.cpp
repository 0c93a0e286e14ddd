/*
 * Builds the numbered prefix of a debug message and shows the prefixed message in an error box,
 * but only when the run has DebugMode set.
 */
#include "engine/transfer/DebugMessages.h"

#include "model/Reporter.h"

namespace tsv {

std::string DebugPrefix(TDebugStep step) {
    // The number is the step's enum value, so ModulesListFtp gives "Błąd 4: ".
    return "Błąd " + std::to_string(static_cast<int>(step)) + ": ";
}

void ShowDebugMessage(TUserInterface& ui, const TRunState& run, TDebugStep step,
                      std::string_view message) {
    if (!run.DebugMode)
        return;
    ui.ShowMessage(DebugPrefix(step) + std::string(message), kErrorCaption, TMsgIcon::Error);
}

} // namespace tsv
