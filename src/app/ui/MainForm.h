#pragma once

#include "common/ui/StatusSurface.h"
#include "runs/BackgroundWork.h"
#include "runs/Wizard.h"
#include "runs/WizardViewRelay.h"

#include <QWidget>
#include <functional>
#include <memory>

class QDialog;

namespace Ui {
class TMainForm;
}

namespace tsv {

class TSession;

// Registers the windows' pictures (banner, icon); safe to call more than once.
void InitWindowResources();

// The wizard's main window: a frameless, sky-blue window with a banner, the notebook of the
// wizard's pages, a status bar and four buttons. The steps are the core's (TWizard) and run
// beside the window (`work`, the session's user interface), one at a time; the window shows what
// they hand over and asks what they ask, and ends the process when Exit is confirmed.
class TMainForm : public QWidget, public TStatusSurface, public TWizardView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMainForm)

public:
    // The settings dialog that "&Ustawienia" opens, made anew for each opening.
    using TSettingsDialogFactory = std::function<std::unique_ptr<QDialog>(TSession&, QWidget*)>;

    TMainForm(TSession& session, TBackgroundWork& work, QWidget* parent = nullptr);
    // Ends the work first: nothing it hands over may reach a window that is gone.
    ~TMainForm() override;

    // Fills the welcome text.
    void WriteToMemo();
    // Shows the debug information box.
    void lblInfoClick();
    // Next, as the button does it: also how the wizard starts at once after a self-update.
    void btnDalejClick();
    void btnCofnijClick();
    void btnUstawieniaClick();
    void SetSettingsDialogFactory(TSettingsDialogFactory factory);
    // How the process ends when Exit is confirmed during a step (tests keep the process).
    void SetProcessEnd(std::function<void()> end);

    // True while a step runs: a second step must not start, and Exit ends the process at once.
    bool Busy() const { return work_.Busy(); }

    // The status line's text.
    QString Status() const;

    // TStatusSurface
    void SetStatus(const QString& text) override;
    void ShowGauge(qint64 maxKb) override;
    void SetGaugePosition(qint64 kb) override;
    void HideGauge() override;

    // TWizardView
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

signals:
    // A step started by a button has returned (its changes to the window are all shown).
    void StepEnded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Step(TWizardCode code);
    // The page's default button takes the keyboard again (after a dialog).
    void FocusDefaultButton();
    bool StartDrag(QEvent* event);

    void EndDuringStep();

    TSession& session_;
    TBackgroundWork& work_;
    std::unique_ptr<::Ui::TMainForm> ui_;
    TWizardViewRelay relay_;
    TWizard wizard_;
    TSettingsDialogFactory settingsDialog_;
    std::function<void()> processEnd_;
    bool dialogOpen_ = false;
    bool ending_ = false; // the run is over: the window closes without asking
};

} // namespace tsv
