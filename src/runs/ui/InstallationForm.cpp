/*
 * Implements the installation dialog. The constructor fills the label and decides which button is
 * the default from whether the found folder exists. The three buttons lead to accepting the found
 * folder, opening the modal folder picker, or rejecting with gaveUp_ set. Only an accepted picker
 * closes this dialog, and only a non-empty pick replaces the found folder.
 */
#include "runs/ui/InstallationForm.h"

#include "runs/ui/FolderPickerForm.h"
#include "ui_InstallationForm.h"

#include <QPushButton>

namespace tsv {

TForm1::TForm1(const QString& found, bool foundExists, const QString& pickerStart, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<::Ui::TForm1>()), chosenInstallDir_(found),
      pickerStart_(pickerStart) {
    ui_->setupUi(this);
    // Without a usable folder, Button1 (accept the found folder) is disabled and Button2 becomes
    // the default, so Enter opens the picker rather than accepting an empty or missing folder.
    if (!found.isEmpty() && foundExists) {
        ui_->Label1->setText(QStringLiteral("Znaleziono instalację systemu Vantora w katalogu\n") +
                             found);
    } else {
        ui_->Label1->setText(QStringLiteral("Nie odnaleziono instalacji systemu Vantora"));
        ui_->Button1->setEnabled(false);
        ui_->Button2->setDefault(true);
    }
    setFixedSize(sizeHint().expandedTo(minimumSize()));
    connect(ui_->Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(ui_->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
}

TForm1::~TForm1() = default;

void TForm1::Button2Click() {
    TInstallDirForm picker(pickerStart_, this);
    if (picker.exec() != QDialog::Accepted)
        return; // this dialog stays open for another choice
    // A picker accepted with nothing selected gives "", so chosenInstallDir_ keeps `found` and the
    // dialog still accepts.
    if (!picker.PickedDir().isEmpty())
        chosenInstallDir_ = picker.PickedDir();
    accept();
}

void TForm1::Button3Click() {
    // Set before reject(), so GaveUp() tells Button3 apart from closing the dialog, which also
    // rejects but leaves gaveUp_ false.
    gaveUp_ = true;
    reject();
}

} // namespace tsv
