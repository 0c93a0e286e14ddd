/*
 * Edits the general settings in a modal tool dialog over the session. The constructor shows
 * ConfigChoicesFrom(session.settings), Zapisz reads the controls back for SaveConfigChoices, and
 * that call's outcome decides whether the dialog closes. The proxy, module and task buttons open
 * their own dialogs on the same session, and what those dialogs save does not wait for this one.
 */
#include "startup/ui/ConfigForm.h"

#include "common/ui/MessageBox.h"
#include "common/ui/QtText.h"
#include "engine/Session.h"
#include "model/Reporter.h"
#include "scheduling/ui/TaskForm.h"
#include "startup/ModuleChoice.h"
#include "startup/ServerSettings.h"
#include "startup/SettingsChoices.h"
#include "startup/ui/ModulForm.h"
#include "startup/ui/ProxyForm.h"
#include "ui_ConfigForm.h"

#include <QPushButton>

namespace tsv {
TConfigForm::TConfigForm(TSession& session, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<::Ui::TConfigForm>()), session_(session) {
    ui_->setupUi(this);
    // Each radio pair shows one boolean: Ftp checks FTP or else HTTP, and Server1 checks the first
    // server or else the second.
    const TConfigChoices shown = ConfigChoicesFrom(session_.settings);
    ui_->cbDeleteFiles->setChecked(shown.DeleteFiles);
    ui_->cbProxy->setChecked(shown.UseProxy);
    (shown.Ftp ? ui_->rbFTP : ui_->rbHTTP)->setChecked(true);
    (shown.Server1 ? ui_->rbSrv1 : ui_->rbSrv2)->setChecked(true);
    setFixedSize(sizeHint().expandedTo(minimumSize()));

    connect(ui_->btnZapisz, &QPushButton::clicked, this, &TConfigForm::btnZapiszClick);
    connect(ui_->btnAnuluj, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->btnProxy, &QPushButton::clicked, this, &TConfigForm::btnProxyClick);
    connect(ui_->btnDirectory, &QPushButton::clicked, this, &TConfigForm::btnDirectoryClick);
    connect(ui_->btnZadanie, &QPushButton::clicked, this, &TConfigForm::btnZadanieClick);
}

TConfigForm::~TConfigForm() = default;

// Reads the controls as they stand now. Only the Saved outcome accepts the dialog; every other end
// leaves it open so the user can correct the values or cancel.
void TConfigForm::btnZapiszClick() {
    TConfigChoices chosen;
    chosen.DeleteFiles = ui_->cbDeleteFiles->isChecked();
    chosen.UseProxy = ui_->cbProxy->isChecked();
    chosen.Ftp = ui_->rbFTP->isChecked();
    chosen.Server1 = ui_->rbSrv1->isChecked();
    const TSaveOutcome outcome = SaveConfigChoices(chosen, session_);
    switch (outcome.End) {
    case TSaveOutcome::TEnd::Saved:
        accept();
        return;
    case TSaveOutcome::TEnd::BadProxyPort:
        // The port is corrected in the proxy dialog, which this one stays open for.
        TMessageBox::Show(this, QMessageBox::Warning, QStringLiteral("Ostrzeżenie"),
                          Q(kBadProxyPortWarning));
        return;
    // The outcome's message is shown after "Błąd: ", and the dialog stays open with the choices as
    // they were set.
    case TSaveOutcome::TEnd::NotWritten:
        TMessageBox::Show(this, QMessageBox::Critical, Q(kErrorCaption),
                          Q("Błąd: " + outcome.Message));
        return;
    }
}

// The proxy dialog saves on its own, so its result is not checked here and this dialog's controls
// stay as they are.
void TConfigForm::btnProxyClick() {
    TProxyForm dialog(session_, this);
    dialog.exec();
}

void TConfigForm::btnDirectoryClick() {
    // The dialog edits the session's module list directly. ModulesCompared makes its choice hold
    // from the next run on once this run has compared its modules.
    TModulForm dialog(session_.modules.ProgList, session_.run.ModulesCompared, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Kept at once, whatever becomes of this dialog.
    const TSaveOutcome outcome = SaveModuleChoices(session_);
    // A failed save is reported. After a good save, a note appears only when the dialog says the
    // change waits for later runs.
    if (outcome.End != TSaveOutcome::TEnd::Saved)
        TMessageBox::Show(this, QMessageBox::Critical, Q(kErrorCaption),
                          Q("Błąd: " + outcome.Message));
    else if (dialog.ForLaterRuns())
        TMessageBox::Show(this, QMessageBox::Information, QStringLiteral("Informacja"),
                          Q(kModuleChoiceForLaterRuns));
}

void TConfigForm::btnZadanieClick() {
    TTaskForma dialog(session_.exe.Path, this);
    dialog.exec();
}

std::unique_ptr<QDialog> MakeConfigForm(TSession& session, QWidget* parent) {
    return std::make_unique<TConfigForm>(session, parent);
}

} // namespace tsv
