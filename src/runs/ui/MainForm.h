#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QTextEdit;

namespace tsv {

class TUpdater;

// The wizard's main window. It reads and changes the updater's state and calls its operations;
// no rule lives here.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(TUpdater& updater, QWidget* parent = nullptr);

    // Fills the welcome text.
    void WriteToMemo();
    // Shows the debug information box.
    void lblInfoClick();
    void SetStatus(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TUpdater& updater_;
    QTextEdit* memWelcome_;
    QLabel* lblInfo_;
    QLabel* lblMainBlack_;
    QPushButton* btnWyjscie_;
};

} // namespace tsv
