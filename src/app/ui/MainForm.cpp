#include "app/ui/MainForm.h"

#include "common/ui/Guarded.h"
#include "common/ui/MessageBox.h"
#include "engine/Session.h"
#include "reporting/StatusTexts.h"
#include "startup/TempDir.h"
#include "ui_MainForm.h"

#include <QCloseEvent>
#include <algorithm>
#include <climits>

namespace tsv {

TMainForm::TMainForm(TSession& session, QWidget* parent)
    : QWidget(parent), session_(session), ui_(std::make_unique<::Ui::TMainForm>()) {
    ui_->setupUi(this);
    setWindowTitle(QStringLiteral("Tessivane ver. ") +
                   QString::fromStdString(session_.run.ProgramVersionText));
    ui_->lblInfo->installEventFilter(this);
    connect(ui_->btnWyjscie, &QPushButton::clicked, this, &QWidget::close);
    WriteToMemo();
}

TMainForm::~TMainForm() = default;

void TMainForm::WriteToMemo() {
    ui_->memWelcome->clear();
    for (const auto& line : WelcomeText()) {
        ui_->memWelcome->append(QString::fromStdString(line));
        ui_->memWelcome->setAlignment(Qt::AlignCenter);
    }
}

void TMainForm::lblInfoClick() {
    const QString text = QString::fromStdString(
        DebugInfoText(session_.settings, session_.run, session_.transfer.ServerAddress()));
    TMessageBox::Show(this, QMessageBox::Information, QStringLiteral("Tessivane"), text);
}

void TMainForm::SetStatus(const QString& text) {
    ui_->lblMainBlack->setText(text);
}

void TMainForm::ShowGauge(qint64 maxKb) {
    ui_->Gauge->setRange(0, static_cast<int>(std::min<qint64>(maxKb, INT_MAX)));
    ui_->Gauge->setValue(0);
    ui_->Gauge->show();
}

void TMainForm::SetGaugePosition(qint64 kb) {
    ui_->Gauge->setValue(static_cast<int>(std::min<qint64>(kb, ui_->Gauge->maximum())));
}

void TMainForm::HideGauge() {
    ui_->Gauge->hide();
    ui_->Gauge->setValue(0);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->lblInfo && event->type() == QEvent::MouseButtonRelease) {
        Guarded(this, [this] { lblInfoClick(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    const auto answer = TMessageBox::Show(this, QMessageBox::Question, QStringLiteral("Tessivane"),
                                          QStringLiteral("Na pewno chcesz zakończyć?"),
                                          QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    RemoveTempDir(session_.run);
    if (busy_) {
        // A step is still running below this handler: the process ends here, with every file
        // old or new (installation renames whole files into place).
        std::fflush(nullptr);
        std::_Exit(0);
    }
    event->accept();
}

} // namespace tsv
