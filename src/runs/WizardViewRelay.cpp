/*
 * Forwards each TWizardView call to the window by wrapping it in a lambda passed to work_.Show, so
 * a step can change the window without calling it directly. Every argument is captured by value,
 * and each text arrives as a string_view but is copied into a std::string, so the lambda still
 * holds valid text if it runs after the caller's view is gone.
 */
#include "runs/WizardViewRelay.h"

#include <string>

namespace tsv {

void TWizardViewRelay::ShowPage(std::string_view name) {
    work_.Show([this, name = std::string(name)] { window_.ShowPage(name); });
}

void TWizardViewRelay::SetWizardButtons(bool enabled) {
    work_.Show([this, enabled] { window_.SetWizardButtons(enabled); });
}

void TWizardViewRelay::SetBusy(bool busy) {
    work_.Show([this, busy] { window_.SetBusy(busy); });
}

void TWizardViewRelay::ClearResults() {
    work_.Show([this] { window_.ClearResults(); });
}

void TWizardViewRelay::AddResult(std::string_view module, std::string_view version,
                                 std::string_view newFiles) {
    work_.Show(
        [this, module = std::string(module), version = std::string(version),
         newFiles = std::string(newFiles)] { window_.AddResult(module, version, newFiles); });
}

void TWizardViewRelay::ShowResults() {
    work_.Show([this] { window_.ShowResults(); });
}

void TWizardViewRelay::SetEndText(std::string_view text) {
    work_.Show([this, text = std::string(text)] { window_.SetEndText(text); });
}

void TWizardViewRelay::ShowFinish() {
    work_.Show([this] { window_.ShowFinish(); });
}

void TWizardViewRelay::EndApplication() {
    work_.Show([this] { window_.EndApplication(); });
}

} // namespace tsv
