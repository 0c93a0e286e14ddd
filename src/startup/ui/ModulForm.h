#pragma once

#include "startup/ModuleChoice.h"

#include <QDialog>
#include <memory>
#include <vector>

class QListWidgetItem;

namespace Ui {
class TModulForm;
}

namespace tsv {

class TProgList;

// The module dialog: which modules to update and where each is installed. Its OK applies the
// choice to the records (ApplyModuleChoice); picked folders wait for it, and Cancel changes
// nothing. The caller keeps the choice in the configuration.
class TModulForm : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TModulForm)

public:
    // `compared`: the run has already compared its modules (the choice then holds from the next
    // run on).
    TModulForm(TProgList& modules, bool compared, QWidget* parent = nullptr);
    ~TModulForm() override;

    // Closed with OK after every checked module had a folder.
    bool ModulesConfigured() const { return modulesConfigured_; }
    // The OK changed a choice that this run no longer takes up.
    bool ForLaterRuns() const { return forLaterRuns_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CheckListBox1DblClick(QListWidgetItem* item);
    void CheckListBox1ClickCheck(QListWidgetItem* item);
    void btnOKClick();
    void PickFolder(QListWidgetItem* item);
    void ShowFolder(QListWidgetItem* item);

    std::unique_ptr<::Ui::TModulForm> ui_;
    TProgList& modules_;
    bool compared_;
    std::vector<std::string> folders_; // by row, as picked so far
    bool modulesConfigured_ = false;
    bool forLaterRuns_ = false;
};

} // namespace tsv
