#pragma once

#include <QMessageBox>
#include <QString>
#include <utility>
#include <vector>

class QWidget;

namespace tsv {

// Every message box of the program goes through here, so that a test can answer it without a
// person (and without sleeping) and look at what would have been shown.
class TMessageBox {
public:
    struct Shown {
        QMessageBox::Icon Icon;
        QString Caption;
        QString Text;
        QMessageBox::StandardButtons Buttons;
    };

    // Captions that replace the standard ones (for accelerators the standard ones lack).
    using ButtonTexts = std::vector<std::pair<QMessageBox::StandardButton, QString>>;

    // A modal box; returns the button pressed (Escape or the close box give the escape button).
    // The box is named "TMessageBox" (objectName).
    static QMessageBox::StandardButton
    Show(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text,
         QMessageBox::StandardButtons buttons = QMessageBox::Ok,
         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
         const ButtonTexts& buttonTexts = {});

    // Tests: the next boxes are not shown; they are recorded and get these answers in turn.
    static void SetNextAnswer(QMessageBox::StandardButton answer);
    // Tests: the boxes answered so far, oldest first; clears the record.
    static std::vector<Shown> TakeShown();
    // Tests: forgets queued answers and the record.
    static void Reset();
};

} // namespace tsv
