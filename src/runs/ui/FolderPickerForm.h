#pragma once

#include <QDialog>
#include <memory>
#include <vector>

class QFileSystemModel;

namespace Ui {
class TInstallDirForm;
}

namespace tsv {

// The folder picker: a tree of the file system's folders, a button that makes a new folder
// (nested ones too) under the selected one, OK and Cancel.
class TInstallDirForm : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TInstallDirForm)

public:
    // The tree starts on `pickedDir` when it is not empty.
    explicit TInstallDirForm(const QString& pickedDir, QWidget* parent = nullptr);
    ~TInstallDirForm() override;

    // After OK: the folder selected, ending in "/" ("" when none was selected).
    QString PickedDir() const { return pickedDir_; }
    // The folder the tree has selected ("" when none).
    QString SelectedFolder() const;
    void SelectFolder(const QString& folder);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowSelection();
    void StopFollowing();
    void SpeedButton1Click();
    void Button1Click();

    std::unique_ptr<::Ui::TInstallDirForm> ui_;
    QFileSystemModel* model_;
    QString pickedDir_;
    std::vector<QMetaObject::Connection> following_;
};

} // namespace tsv
