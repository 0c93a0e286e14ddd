/*
 * Borderless splash window with a fixed title, a version line, a status line and a gauge counted
 * in kilobytes. It is centred on the primary screen and shows a wait cursor.
 */
#include "startup/ui/SplashForm.h"

#include "ui_SplashForm.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <climits>

namespace tsv {

TSplashForm::TSplashForm(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), ui_(new ::Ui::TSplashForm) {
    ui_->setupUi(this);
    setFixedSize(419, 71);
    setCursor(Qt::WaitCursor);
    ui_->Label1->setText(QStringLiteral("Trwa aktualizacja oprogramowania..."));
    ui_->Label3->setText(QStringLiteral("Tessivane"));
    // Centring uses the fixed size set above. Without a primary screen, the window stays where Qt
    // places it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

TSplashForm::~TSplashForm() = default;

void TSplashForm::SetVersionLine(const QString& text) {
    ui_->Label3->setText(text);
}

void TSplashForm::SetStatus(const QString& text) {
    ui_->Label2->setText(text);
    ui_->Label2->show();
}

void TSplashForm::ShowGauge(qint64 maxKb) {
    // QProgressBar takes int, so the maximum is capped. For example, maxKb 3,000,000,000 gives the
    // range 0 to 2,147,483,647, and later positions stop at that maximum.
    ui_->Gauge->setRange(0, static_cast<int>(std::min<qint64>(maxKb, INT_MAX)));
    ui_->Gauge->setValue(0);
    ui_->Gauge->show();
}

void TSplashForm::SetGaugePosition(qint64 kb) {
    // Clamped to the maximum, because QProgressBar ignores a value beyond its range. A position
    // past the total therefore shows a full bar instead of leaving the bar behind.
    ui_->Gauge->setValue(static_cast<int>(std::min<qint64>(kb, ui_->Gauge->maximum())));
}

void TSplashForm::HideGauge() {
    ui_->Gauge->hide();
    ui_->Gauge->setValue(0);
}

QString TSplashForm::Title() const {
    return ui_->Label1->text();
}
QString TSplashForm::VersionLine() const {
    return ui_->Label3->text();
}
QString TSplashForm::Status() const {
    return ui_->Label2->text();
}

} // namespace tsv
