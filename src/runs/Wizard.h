#pragma once

#include "engine/Session.h"
#include "runs/Passes.h"

#include <functional>
#include <string>
#include <string_view>

namespace tsv {

// How the wizard moves: next adds 1 to WizardPage, skip adds 3, back subtracts 1.
enum class TWizardCode { Next, Skip, Back };

// What the wizard's steps change in its window (the main window, or a scripted view in tests).
// Status line and gauge go through the session's TUserInterface.
class TWizardView {
public:
    virtual ~TWizardView() = default;

    // The notebook page named after the step: "1", "2", "4" or "5".
    virtual void ShowPage(std::string_view name) = 0;
    // Back, Next and Settings together; Exit is never disabled.
    virtual void SetWizardButtons(bool enabled) = 0;
    // The animated busy indicator of the page shown.
    virtual void SetBusy(bool busy) = 0;
    // The comparison results: emptied, one checked row per module with files to fetch, shown.
    virtual void ClearResults() = 0;
    virtual void AddResult(std::string_view module, std::string_view version,
                           std::string_view newFiles) = 0;
    virtual void ShowResults() = 0;
    // The result page's text.
    virtual void SetEndText(std::string_view text) = 0;
    // The last page's buttons: Back, Exit and Settings hidden, Next captioned "&Zakończ".
    virtual void ShowFinish() = 0;
    // The application ends once the current step returns; nothing more is asked.
    virtual void EndApplication() = 0;
};

// The interactive update: the same passes as the automatic run, shown page by page, asking the
// user where the automatic run would give up. The window calls WizardStep from its buttons and
// makes sure that no step starts while another runs.
class TWizard {
public:
    // `setServer` applies the server settings to the transfer clients; the wizard's first step
    // does it again because the settings dialog may have changed them.
    TWizard(TSession& session, TWizardView& view, std::function<void()> setServer);

    // Changes WizardPage by `code` and performs the step reached (1 to 6; any other number does
    // nothing). Steps go on to further steps themselves.
    void WizardStep(TWizardCode code);

    // Where the steps stood when Exit was confirmed.
    enum class TExitDuring {
        NoStep,      // between steps
        StoppedStep, // a step had begun and now stands still (its transfers ended)
        RunningStep, // a step had begun and did not stand still in time: its state is not ours
    };
    // Exit was confirmed: the new copy takes the regular name (failures ignored), the temporary
    // folder goes, and so do the copies staged beside the modules' files (left to the next run's
    // clean-up when the step still runs). Between steps the idle connection is closed too. The
    // window then ends the process.
    void PrepareExit(TExitDuring during);

    // The text the result page shows (or will show).
    const std::string& EndText() const { return endText_; }

    // "3 (1234 kb)": files to fetch and their kilobytes.
    static std::string NewFilesText(std::int32_t count, std::int64_t bytes);

private:
    void Start();
    void Compare();
    void Confirmed();
    void DownloadAndInstall();
    void Result();
    void Finish();
    void Install();

    TSession& s_;
    TWizardView& view_;
    std::function<void()> setServer_;
    std::string endText_;
    TComparison found_;
};

} // namespace tsv
