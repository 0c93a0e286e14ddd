#include "startup/ui/ModulForm.h"

#include "common/Paths.h"
#include "common/ui/MessageBox.h"
#include "model/Modules.h"
#include "runs/ui/FolderPickerForm.h"
#include "startup/ModuleChoice.h"
#include "ui_ModulForm.h"

#include <QListWidget>
#include <QPushButton>

namespace tsv {

TModulForm::TModulForm(TProgList& modules, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<::Ui::TModulForm>()), modules_(modules) {
    ui_->setupUi(this);
    for (int i = 0; i < modules_.Count(); ++i) {
        auto* item = new QListWidgetItem(QString::fromStdString(modules_.Name(i)));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(ModuleIsChosen(modules_.Prog(i)) ? Qt::Checked : Qt::Unchecked);
        ui_->CheckListBox1->addItem(item);
        ShowFolder(item);
    }
    connect(ui_->CheckListBox1, &QListWidget::itemDoubleClicked, this,
            &TModulForm::CheckListBox1DblClick);
    connect(ui_->CheckListBox1, &QListWidget::itemChanged, this,
            &TModulForm::CheckListBox1ClickCheck);
    connect(ui_->btnOK, &QPushButton::clicked, this, &TModulForm::btnOKClick);
    connect(ui_->btnAnuluj, &QPushButton::clicked, this, &QDialog::reject);
}

TModulForm::~TModulForm() = default;

void TModulForm::ShowFolder(QListWidgetItem* item) {
    const int row = ui_->CheckListBox1->row(item);
    item->setToolTip(QString::fromStdString(modules_.Prog(row).ProgramDirectory));
}

void TModulForm::PickFolder(QListWidgetItem* item) {
    TProg& prog = modules_.Prog(ui_->CheckListBox1->row(item));
    // The picker starts at the module's folder; cancelled, it leaves that folder as it was.
    QString picked = QString::fromStdString(prog.ProgramDirectory);
    TInstallDirForm picker(picked, this);
    if (picker.exec() == QDialog::Accepted)
        picked = picker.PickedDir();
    if (picked.isEmpty())
        return;
    prog.ProgramDirectory = IsDir(picked.toStdString());
    ShowFolder(item);
    item->setCheckState(Qt::Checked);
}

void TModulForm::CheckListBox1DblClick(QListWidgetItem* item) {
    if (item != nullptr)
        PickFolder(item);
}

void TModulForm::CheckListBox1ClickCheck(QListWidgetItem* item) {
    // A module without a folder gets one as soon as it is ticked or unticked.
    if (modules_.Prog(ui_->CheckListBox1->row(item)).ProgramDirectory.empty())
        PickFolder(item);
}

void TModulForm::btnOKClick() {
    std::vector<bool> checked;
    checked.reserve(static_cast<std::size_t>(ui_->CheckListBox1->count()));
    for (int i = 0; i < ui_->CheckListBox1->count(); ++i)
        checked.push_back(ui_->CheckListBox1->item(i)->checkState() == Qt::Checked);
    if (const auto missing = ApplyModuleChoice(modules_, checked)) {
        TMessageBox::Show(this, QMessageBox::Warning, QStringLiteral("Ostrzeżenie"),
                          QString::fromStdString(MissingModuleFolderText(modules_.Name(*missing))));
        return;
    }
    modulesConfigured_ = true;
    accept();
}

} // namespace tsv
