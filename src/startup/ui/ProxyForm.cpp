/*
 * Edits the proxy host, port and login for the session. The constructor shows
 * ProxyChoicesFrom(session.settings) and then applies the authorisation box once by hand. Zapisz
 * gathers the five values as typed and passes them to SaveProxyChoices, and the dialog closes only
 * on Saved.
 */
#include "startup/ui/ProxyForm.h"

#include "common/ui/MessageBox.h"
#include "common/ui/QtText.h"
#include "engine/Session.h"
#include "model/Reporter.h"
#include "startup/SettingsChoices.h"
#include "ui_ProxyForm.h"

#include <QCheckBox>
#include <QPushButton>

namespace tsv {
TProxyForm::TProxyForm(TSession& session, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<::Ui::TProxyForm>()), session_(session) {
    ui_->setupUi(this);
    const TProxyChoices shown = ProxyChoicesFrom(session_.settings);
    ui_->edtAdres->setText(Q(shown.Adres));
    ui_->edtPort->setText(Q(shown.Port));
    ui_->cbAutoryzacja->setChecked(shown.Autoryzacja);
    ui_->edtNazwa->setText(Q(shown.Nazwa));
    ui_->edtHaslo->setText(Q(shown.Haslo));
    // Called directly because setChecked above runs before the toggled connection exists. Without
    // this call, the name and password fields would not match the box at first.
    cbAutoryzacjaClick();
    setFixedSize(sizeHint().expandedTo(minimumSize()));

    connect(ui_->cbAutoryzacja, &QCheckBox::toggled, this, &TProxyForm::cbAutoryzacjaClick);
    connect(ui_->btnZapisz, &QPushButton::clicked, this, &TProxyForm::btnZapiszClick);
    connect(ui_->Button2, &QPushButton::clicked, this, &QDialog::reject);
}

TProxyForm::~TProxyForm() = default;

void TProxyForm::cbAutoryzacjaClick() {
    // Disabled, the two fields keep their texts, and saving stores them as they are.
    const bool on = ui_->cbAutoryzacja->isChecked();
    ui_->edtNazwa->setEnabled(on);
    ui_->edtHaslo->setEnabled(on);
}

void TProxyForm::btnZapiszClick() {
    const TProxyChoices typed{ui_->edtAdres->text().toStdString(),
                              ui_->edtPort->text().toStdString(), ui_->cbAutoryzacja->isChecked(),
                              ui_->edtNazwa->text().toStdString(),
                              ui_->edtHaslo->text().toStdString()};
    // On any other outcome the error is shown, and the dialog stays open with what was typed.
    const TSaveOutcome outcome = SaveProxyChoices(typed, session_);
    if (outcome.End != TSaveOutcome::TEnd::Saved) {
        TMessageBox::Show(this, QMessageBox::Critical, Q(kErrorCaption),
                          Q("Błąd: " + outcome.Message));
        return;
    }
    accept();
}

} // namespace tsv
