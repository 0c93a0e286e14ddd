/*
 * Implements the countdown dialog. Yes accepts and No rejects. Two TTimerClock timers started with
 * the dialog drive the rest: a 5000 ms one rejects, and a 1000 ms one lowers secondsLeft_ and
 * shows it in Label2.
 */
#include "runs/ui/InteractiveForm.h"

#include "common/ui/TimerClock.h"
#include "ui_InteractiveForm.h"

#include <QPushButton>

namespace tsv {

TInteractiveForm::TInteractiveForm(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<::Ui::TInteractiveForm>()) {
    ui_->setupUi(this);
    setFixedSize(sizeHint().expandedTo(minimumSize()));
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    // Both run from the dialog's creation, independently, as two timers do.
    TTimerClock::Current().Start(this, 5000, true, [this] { Timer1Timer(); });
    TTimerClock::Current().Start(this, 1000, false, [this] { Timer2Timer(); });
}

TInteractiveForm::~TInteractiveForm() = default;

void TInteractiveForm::Timer1Timer() {
    reject();
}

void TInteractiveForm::Timer2Timer() {
    // secondsLeft_ starts at 5, so the first tick shows "(4s)" and SecondsLeft() tells how many
    // seconds remained at the end.
    --secondsLeft_;
    ui_->Label2->setText(QStringLiteral("(%1s)").arg(secondsLeft_));
}

} // namespace tsv
