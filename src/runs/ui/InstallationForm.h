#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TForm1;
}

namespace tsv {

// The installation dialog: update the Vantora installation found, pick another folder, or give
// up. ChosenInstallDir() is the folder found unless another one was picked; closing the dialog
// keeps the folder found.
class TForm1 : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TForm1)

public:
    // `found` may be empty; `foundExists`: it is there. The picker starts at `pickerStart`.
    TForm1(const QString& found, bool foundExists, const QString& pickerStart,
           QWidget* parent = nullptr);
    ~TForm1() override;

    QString ChosenInstallDir() const { return chosenInstallDir_; }
    bool GaveUp() const { return gaveUp_; }

private:
    void Button2Click();
    void Button3Click();

    std::unique_ptr<::Ui::TForm1> ui_;
    QString chosenInstallDir_;
    QString pickerStart_;
    bool gaveUp_ = false;
};

} // namespace tsv
