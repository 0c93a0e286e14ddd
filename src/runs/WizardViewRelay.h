#pragma once

#include "runs/BackgroundWork.h"
#include "runs/Wizard.h"

namespace tsv {

// The wizard's view as its steps see it when they run beside the window: every change is handed
// to the window's thread in order with the status line and the gauge, and the step goes on.
class TWizardViewRelay : public TWizardView {
public:
    TWizardViewRelay(TBackgroundWork& work, TWizardView& window) : work_(work), window_(window) {}

    void ShowPage(std::string_view name) override;
    void SetWizardButtons(bool enabled) override;
    void SetBusy(bool busy) override;
    void ClearResults() override;
    void AddResult(std::string_view module, std::string_view version,
                   std::string_view newFiles) override;
    void ShowResults() override;
    void SetEndText(std::string_view text) override;
    void ShowFinish() override;
    void EndApplication() override;

private:
    TBackgroundWork& work_;
    TWizardView& window_;
};

} // namespace tsv
