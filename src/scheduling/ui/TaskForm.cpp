/*
 * A dialog that shows the saved weekly task and saves it again or removes it. The constructor
 * loads the current fields through FillTaskFields and ties each weekday box to one bit of a days
 * mask. OK checks the time, fills in a missing user and password through input boxes, and passes
 * "hour:minute" and the mask to CreateScheduledTask. Delete asks for confirmation and then calls
 * RemoveScheduledTask. Both paths report the outcome and then close the dialog with accept.
 */
#include "scheduling/ui/TaskForm.h"

#include "common/ui/InputBox.h"
#include "common/ui/MessageBox.h"
#include "common/ui/QtText.h"
#include "common/ui/SpinEdit.h"
#include "platform/Cron.h"
#include "scheduling/ScheduledTask.h"
#include "scheduling/TaskRules.h"
#include "ui_TaskForm.h"

#include <QCheckBox>
#include <QPushButton>
#include <cerrno>

namespace tsv {
TTaskForma::TTaskForma(std::string applicationPath, QWidget* parent,
                       std::function<bool()> cronInstalled)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<::Ui::TTaskForma>()), applicationPath_(std::move(applicationPath)),
      cronInstalled_(cronInstalled ? std::move(cronInstalled) : platform::CronDaemonInstalled) {
    ui_->setupUi(this);
    // One bit per weekday, from Sunday 1 to Saturday 64. Monday plus Friday gives 2 | 32 = 34, and
    // that same value is read back into the boxes.
    days_ = {{ui_->cbSun, 1},  {ui_->cbMon, 2},  {ui_->cbTue, 4}, {ui_->cbWed, 8},
             {ui_->cbThu, 16}, {ui_->cbFri, 32}, {ui_->cbSat, 64}};
    // The handlers are connected before the fields are filled, so the loaded text is wrapped too
    // whenever setText emits textChanged.
    connect(ui_->seGodzina, &TSpinEdit::textChanged, this, &TTaskForma::seGodzinaChange);
    connect(ui_->seMinuty, &TSpinEdit::textChanged, this, &TTaskForma::seMinutyChange);

    const TTaskFill fill = FillTaskFields();
    ui_->edtUser->setText(Q(fill.Fields.User));
    ui_->seGodzina->setText(Q(fill.Fields.Hour));
    ui_->seMinuty->setText(Q(fill.Fields.Minute));
    for (const auto& [box, bit] : days_)
        box->setChecked((fill.Fields.Days & bit) != 0);
    // The size is fixed only after every box and field holds its final content.
    setFixedSize(sizeHint().expandedTo(minimumSize()));

    connect(ui_->btnOk, &QPushButton::clicked, this, &TTaskForma::btnOkClick);
    connect(ui_->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->btnDelete, &QPushButton::clicked, this, &TTaskForma::btnDeleteClick);
    ui_->seGodzina->setFocus();

    // A read error still leaves the dialog open, showing whatever fields FillTaskFields returned.
    if (fill.ReadError != 0) {
        // The dialog is not shown yet: the box belongs on the window that opens it.
        TMessageBox::Show(parent != nullptr ? parent : this, QMessageBox::Critical,
                          QStringLiteral("Błąd"), Q(ActivateErrorText(fill.ReadError)));
    }
}

TTaskForma::~TTaskForma() = default;

void TTaskForma::seGodzinaChange() {
    const QString text = ui_->seGodzina->text();
    const QString wrapped = Q(WrapHourText(text.toStdString()));
    // The text is written back only when wrapping changed it. This stops the textChanged that
    // setText raises from looping once the text is already wrapped.
    if (wrapped != text)
        ui_->seGodzina->setText(wrapped);
}

void TTaskForma::seMinutyChange() {
    const QString text = ui_->seMinuty->text();
    const QString wrapped = Q(WrapMinuteText(text.toStdString()));
    if (wrapped != text)
        ui_->seMinuty->setText(wrapped);
}

std::uint16_t TTaskForma::DaysMask() const {
    // The result is the OR of the bits of the checked boxes; with none checked it is 0.
    std::uint16_t mask = 0;
    for (const auto& [box, bit] : days_)
        if (box->isChecked())
            mask = static_cast<std::uint16_t>(mask | bit);
    return mask;
}

void TTaskForma::btnOkClick() {
    const std::string hour = ui_->seGodzina->text().toStdString();
    const std::string minute = ui_->seMinuty->text().toStdString();
    if (!TaskTimeIsValid(hour, minute)) {
        TMessageBox::Show(this, QMessageBox::Warning, QStringLiteral("Ostrzeżenie"),
                          Q(kBadTaskTime));
        // Returning before accept keeps the dialog open, so the time can be corrected.
        return;
    }
    // A cancelled input box becomes nullopt, and a prompt marked Secret hides what is typed.
    const TAskText ask = [this](const TPrompt& prompt) -> std::optional<std::string> {
        const auto answer =
            TInputBox::Ask(this, Q(prompt.Caption), Q(prompt.Prompt), Q(prompt.Preset),
                           prompt.Secret ? QLineEdit::Password : QLineEdit::Normal);
        if (!answer)
            return std::nullopt;
        return answer->toStdString();
    };
    const std::string user = AskTaskUser(ui_->edtUser->text().toStdString(), ask);
    // The answers are written back into the fields, so a repeated OK does not ask again.
    ui_->edtUser->setText(Q(user));
    const std::string password =
        AskTaskPassword(ui_->edtPass->text().toStdString(), AccountUserPart(user), ask);
    ui_->edtPass->setText(Q(password));

    // Cron needs no password: it goes no further than this call, which ignores it.
    const int result =
        CreateScheduledTask(applicationPath_, hour + ":" + minute, DaysMask(), user, password);
    if (result == 0) {
        TMessageBox::Show(this, QMessageBox::Information, QStringLiteral("Informacja"),
                          Q(kTaskAdded));
        // The missing-daemon warning comes only after a successful save.
        if (!cronInstalled_())
            TMessageBox::Show(this, QMessageBox::Warning, QStringLiteral("Ostrzeżenie"),
                              Q(kNoCronDaemon));
    } else {
        // A task saved before stays as it was: nothing is deleted for a failed save.
        TMessageBox::Show(this, QMessageBox::Critical, QStringLiteral("Błąd"),
                          Q(std::string(kTaskNotAdded) + "\n" + TaskFailureDetail(result, user)));
    }
    // The dialog closes after a failed save as well as after a successful one.
    accept();
}

void TTaskForma::btnDeleteClick() {
    const auto answer =
        TMessageBox::Show(this, QMessageBox::Warning, Q(kRemoveTaskCaption), Q(kRemoveTaskQuestion),
                          QMessageBox::Ok | QMessageBox::Cancel);
    if (answer != QMessageBox::Ok)
        return;
    const int result = RemoveScheduledTask();
    // ENOENT counts as success: there was no task to remove.
    if (result != 0 && result != ENOENT)
        TMessageBox::Show(this, QMessageBox::Critical, QStringLiteral("Błąd"),
                          Q(std::string(kTaskNotRemoved) + "\n" +
                            TaskFailureDetail(result, ui_->edtUser->text().toStdString())));
    accept();
}

} // namespace tsv
