#pragma once

#include "common/ui/StatusSurface.h"

#include <QWidget>
#include <memory>

namespace Ui {
class TMainForm;
}

namespace tsv {

class TSession;

// The wizard's main window. It reads and changes the session's state and calls the core's
// operations; no rule lives here.
class TMainForm : public QWidget, public TStatusSurface {
    Q_OBJECT
public:
    explicit TMainForm(TSession& session, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Fills the welcome text.
    void WriteToMemo();
    // Shows the debug information box.
    void lblInfoClick();

    // True while a step runs: a second step must not start, and Exit ends the process at once.
    bool Busy() const { return busy_; }

    void SetStatus(const QString& text) override;
    void ShowGauge(qint64 maxKb) override;
    void SetGaugePosition(qint64 kb) override;
    void HideGauge() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TSession& session_;
    std::unique_ptr<::Ui::TMainForm> ui_;
    bool busy_ = false;
};

} // namespace tsv
