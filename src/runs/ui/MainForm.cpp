/*
 * Builds the wizard's main window in code: a read-only welcome text, an info label that shows
 * debug information when clicked, a status label and an exit button, stacked vertically. All state
 * is read through the TUpdater reference, so the updater must outlive the window. Closing asks for
 * confirmation and removes the temporary folder only on Yes.
 */
#include "runs/ui/MainForm.h"

#include "model/Reporter.h"
#include "reporting/StatusTexts.h"
#include "startup/TempDir.h"
#include "startup/Updater.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace tsv {

// Every widget is created with this window as parent, so Qt deletes it together with the window;
// no destructor is needed.
TMainForm::TMainForm(TUpdater& updater, QWidget* parent)
    : QWidget(parent), updater_(updater), memWelcome_(new QTextEdit(this)),
      lblInfo_(new QLabel(QStringLiteral("    "), this)),
      lblMainBlack_(new QLabel(QStringLiteral("Oczekiwanie na decyzję użytkownika..."), this)),
      btnWyjscie_(new QPushButton(QStringLiteral("&Wyjście"), this)) {
    setObjectName(QStringLiteral("TMainForm"));
    setWindowTitle(QStringLiteral("Tessivane ver. ") +
                   QString::fromStdString(updater_.run.ProgramVersionText));
    resize(560, 400);

    memWelcome_->setObjectName(QStringLiteral("memWelcome"));
    memWelcome_->setReadOnly(true);
    memWelcome_->setFocusPolicy(Qt::NoFocus);
    memWelcome_->setFrameShape(QFrame::NoFrame);
    memWelcome_->setStyleSheet(QStringLiteral("font-weight: bold; background: transparent;"));
    lblInfo_->setObjectName(QStringLiteral("lblInfo"));
    // A QLabel has no clicked signal; eventFilter turns a mouse release on this label into
    // lblInfoClick.
    lblInfo_->installEventFilter(this);
    lblMainBlack_->setObjectName(QStringLiteral("lblMainBlack"));
    // Together with the stretch factor 1 below, this keeps the status text from being squeezed by
    // the exit button.
    lblMainBlack_->setMinimumWidth(312);
    btnWyjscie_->setObjectName(QStringLiteral("btnWyjscie"));
    // The exit button goes through close(), so it gets the same confirmation as the close box.
    connect(btnWyjscie_, &QPushButton::clicked, this, &QWidget::close);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblMainBlack_, 1);
    bottom->addWidget(btnWyjscie_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblInfo_);
    layout->addWidget(memWelcome_, 1);
    layout->addLayout(bottom);

    WriteToMemo();
}

void TMainForm::WriteToMemo() {
    memWelcome_->clear();
    for (const auto& line : WelcomeText()) {
        memWelcome_->append(QString::fromStdString(line));
        // QTextEdit::setAlignment applies to the current paragraph only, so it is called after
        // each appended line rather than once.
        memWelcome_->setAlignment(Qt::AlignCenter);
    }
}

void TMainForm::lblInfoClick() {
    QString text = QString::fromStdString(
        DebugInfoText(updater_.settings, updater_.run, updater_.transfer.ServerAddress()));
    QMessageBox::information(this, QStringLiteral("Tessivane"), text);
}

void TMainForm::SetStatus(const QString& text) {
    lblMainBlack_->setText(text);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lblInfo_ && event->type() == QEvent::MouseButtonRelease) {
        lblInfoClick();
        // Returning true consumes the release, so the label does no further handling of it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    const auto answer = QMessageBox::question(this, QStringLiteral("Tessivane"),
                                              QStringLiteral("Na pewno chcesz zakończyć?"),
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        // Answering No or dismissing the question keeps the window open, and the temporary folder
        // stays.
        event->ignore();
        return;
    }
    RemoveTempDir(updater_.run);
    event->accept();
}

} // namespace tsv
