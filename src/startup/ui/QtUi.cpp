#include "startup/ui/QtUi.h"

#include "startup/ui/SplashForm.h"

#include <QApplication>
#include <QMessageBox>

namespace tsv {
namespace {

QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QMessageBox::Icon ToQt(TMsgIcon icon) {
    switch (icon) {
    case TMsgIcon::Error:
        return QMessageBox::Critical;
    case TMsgIcon::Warning:
        return QMessageBox::Warning;
    case TMsgIcon::Information:
        break;
    }
    return QMessageBox::Information;
}

} // namespace

void QtUi::ShowMessage(std::string_view text, std::string_view caption, TMsgIcon icon) {
    QMessageBox box(ToQt(icon), Q(caption), Q(text), QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

bool QtUi::AskYesNo(std::string_view text, std::string_view caption, bool) {
    return QMessageBox::question(QApplication::activeWindow(), Q(caption), Q(text),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void QtUi::SetStatus(std::string_view text) {
    if (statusSink_)
        statusSink_(Q(text));
    else if (splash_)
        splash_->SetStatus(Q(text));
}

void QtUi::SetVersionLine(std::string_view text) {
    if (splash_)
        splash_->SetVersionLine(Q(text));
}

void QtUi::ShowGauge(std::int64_t maxKb) {
    if (splash_)
        splash_->ShowGauge(maxKb);
}

void QtUi::SetGaugePosition(std::int64_t kb) {
    if (splash_)
        splash_->SetGaugePosition(kb);
}

void QtUi::HideGauge() {
    if (splash_)
        splash_->HideGauge();
}

void QtUi::ProcessEvents() {
    QCoreApplication::processEvents();
}

} // namespace tsv
