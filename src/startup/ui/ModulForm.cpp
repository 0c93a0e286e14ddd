/*
 * Lets the user tick which modules to update and pick each module's folder, leaving the module
 * records alone until OK. The constructor copies every module's ChosenDirectory into folders_ and
 * adds one checkable row per module. Double click, Enter, F2, or ticking a row that has no folder
 * opens the picker, and the picker edits only that copy and the row's tooltip. OK passes one row
 * per entry to ApplyModuleChoice, which either names a module still lacking a folder or applies
 * the choice.
 */
#include "startup/ui/ModulForm.h"

#include "common/Paths.h"
#include "common/ui/MessageBox.h"
#include "model/Modules.h"
#include "runs/ui/FolderPickerForm.h"
#include "startup/ModuleChoice.h"
#include "ui_ModulForm.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>

namespace tsv {

TModulForm::TModulForm(TProgList& modules, bool compared, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<::Ui::TModulForm>()), modules_(modules), compared_(compared) {
    ui_->setupUi(this);
    // Row i of the list, folders_[i] and module i stay in step. Every later lookup by row relies
    // on this, so rows must not be sorted, inserted or removed.
    for (int i = 0; i < modules_.Count(); ++i) {
        folders_.push_back(modules_.Prog(i).ChosenDirectory);
        auto* item = new QListWidgetItem(QString::fromStdString(modules_.Name(i)));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(ModuleIsChosen(modules_.Prog(i)) ? Qt::Checked : Qt::Unchecked);
        ui_->CheckListBox1->addItem(item);
        ShowFolder(item);
    }
    if (ui_->CheckListBox1->count() > 0)
        ui_->CheckListBox1->setCurrentRow(0);
    // Enter and F2 on a row choose its folder, as a double click does.
    ui_->CheckListBox1->installEventFilter(this);
    connect(ui_->CheckListBox1, &QListWidget::itemDoubleClicked, this,
            &TModulForm::CheckListBox1DblClick);
    connect(ui_->CheckListBox1, &QListWidget::itemChanged, this,
            &TModulForm::CheckListBox1ClickCheck);
    connect(ui_->btnOK, &QPushButton::clicked, this, &TModulForm::btnOKClick);
    connect(ui_->btnAnuluj, &QPushButton::clicked, this, &QDialog::reject);
}

TModulForm::~TModulForm() = default;

void TModulForm::ShowFolder(QListWidgetItem* item) {
    const auto row = static_cast<std::size_t>(ui_->CheckListBox1->row(item));
    item->setToolTip(QString::fromStdString(folders_.at(row)));
}

void TModulForm::PickFolder(QListWidgetItem* item) {
    const auto row = static_cast<std::size_t>(ui_->CheckListBox1->row(item));
    // The picker starts at the module's folder; cancelled, it leaves that folder as it was.
    QString picked = QString::fromStdString(folders_.at(row));
    TInstallDirForm picker(picked, this);
    if (picker.exec() == QDialog::Accepted)
        picked = picker.PickedDir();
    // A cancelled picker leaves picked at the row's current folder. A row that already had a
    // folder therefore still goes on below and gets ticked; only an empty result leaves the row
    // untouched.
    if (picked.isEmpty())
        return;
    folders_.at(row) = IsDir(picked.toStdString());
    ShowFolder(item);
    // The folder is stored before the tooltip and tick change, and both changes raise itemChanged.
    // CheckListBox1ClickCheck then finds the folder set and does not open the picker a second
    // time.
    item->setCheckState(Qt::Checked);
}

void TModulForm::CheckListBox1DblClick(QListWidgetItem* item) {
    if (item != nullptr)
        PickFolder(item);
}

void TModulForm::CheckListBox1ClickCheck(QListWidgetItem* item) {
    // A module without a folder gets one as soon as it is ticked or unticked.
    if (folders_.at(static_cast<std::size_t>(ui_->CheckListBox1->row(item))).empty())
        PickFolder(item);
}

// Only a key press on the list, with a current row and F2, Return or Enter, is consumed. Every
// other event goes on to the normal handling, so arrows and Space still move and tick.
bool TModulForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->CheckListBox1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        QListWidgetItem* current = ui_->CheckListBox1->currentItem();
        if (current != nullptr &&
            (key == Qt::Key_F2 || key == Qt::Key_Return || key == Qt::Key_Enter)) {
            PickFolder(current);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TModulForm::btnOKClick() {
    std::vector<TModuleChoiceRow> rows;
    rows.reserve(static_cast<std::size_t>(ui_->CheckListBox1->count()));
    for (int i = 0; i < ui_->CheckListBox1->count(); ++i)
        rows.push_back({ui_->CheckListBox1->item(i)->checkState() == Qt::Checked,
                        folders_.at(static_cast<std::size_t>(i))});
    const TModuleChoiceResult result = ApplyModuleChoice(modules_, rows, compared_);
    // The dialog stays open with that module named, and ModulesConfigured() stays false.
    if (result.MissingFolder) {
        TMessageBox::Show(
            this, QMessageBox::Warning, QStringLiteral("Ostrzeżenie"),
            QString::fromStdString(MissingModuleFolderText(modules_.Name(*result.MissingFolder))));
        return;
    }
    // Both flags are set only on this path, just before accept, so a cancelled dialog reports
    // false for both.
    forLaterRuns_ = result.ForLaterRuns;
    modulesConfigured_ = true;
    accept();
}

} // namespace tsv
