#pragma once

#include <QDialog>
#include <memory>

class QListWidgetItem;

namespace Ui {
class TModulForm;
}

namespace tsv {

class TProgList;

// The module dialog: which modules to update and where each is installed. It changes the
// records in place; the configuration learns of it only when the settings are saved.
class TModulForm : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TModulForm)

public:
    explicit TModulForm(TProgList& modules, QWidget* parent = nullptr);
    ~TModulForm() override;

    // Closed with OK after every checked module had a folder.
    bool ModulesConfigured() const { return modulesConfigured_; }

private:
    void CheckListBox1DblClick(QListWidgetItem* item);
    void CheckListBox1ClickCheck(QListWidgetItem* item);
    void btnOKClick();
    void PickFolder(QListWidgetItem* item);
    void ShowFolder(QListWidgetItem* item);

    std::unique_ptr<::Ui::TModulForm> ui_;
    TProgList& modules_;
    bool modulesConfigured_ = false;
};

} // namespace tsv
