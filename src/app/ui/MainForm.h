#pragma once

#include "common/ui/StatusSurface.h"
#include "runs/Wizard.h"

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
// wizard's pages, a status bar and four buttons. The steps are the core's (TWizard); the window
// shows what they ask for, runs one step at a time and ends the process when Exit is confirmed.
class TMainForm : public QWidget, public TStatusSurface, public TWizardView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMainForm)

public:
    // The settings dialog that "&Ustawienia" opens, made anew for each opening.
    using TSettingsDialogFactory = std::function<std::unique_ptr<QDialog>(TSession&, QWidget*)>;

    explicit TMainForm(TSession& session, QWidget* parent = nullptr);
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

    // True while a step runs: a second step must not start, and Exit ends the process at once.
    bool Busy() const { return busy_; }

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

    TSession& session_;
    std::unique_ptr<::Ui::TMainForm> ui_;
    TWizard wizard_;
    TSettingsDialogFactory settingsDialog_;
    bool busy_ = false;
    bool ending_ = false; // the run is over: the window closes without asking
};

} // namespace tsv
