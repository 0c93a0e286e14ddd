#include "startup/ui/QtUi.h"

#include "common/ui/MessageBox.h"
#include "common/ui/StatusSurface.h"
#include "startup/ui/SplashForm.h"

#include <QApplication>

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

void QtUi::SetStatusSurface(TStatusSurface* surface, QWidget* widget) {
    surface_ = surface;
    surfaceWidget_ = widget;
}

TStatusSurface* QtUi::Surface() const {
    return surfaceWidget_ ? surface_ : nullptr;
}

void QtUi::ShowMessage(std::string_view text, std::string_view caption, TMsgIcon icon) {
    TMessageBox::Show(QApplication::activeWindow(), ToQt(icon), Q(caption), Q(text));
}

bool QtUi::AskYesNo(std::string_view text, std::string_view caption, bool) {
    return TMessageBox::Show(QApplication::activeWindow(), QMessageBox::Question, Q(caption),
                             Q(text), QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void QtUi::SetStatus(std::string_view text) {
    if (auto* surface = Surface())
        surface->SetStatus(Q(text));
}

void QtUi::SetVersionLine(std::string_view text) {
    versionLine_ = Q(text);
    if (auto* splash = qobject_cast<TSplashForm*>(surfaceWidget_.data()))
        splash->SetVersionLine(versionLine_);
}

void QtUi::ShowGauge(std::int64_t maxKb) {
    if (auto* surface = Surface())
        surface->ShowGauge(maxKb);
}

void QtUi::SetGaugePosition(std::int64_t kb) {
    if (auto* surface = Surface())
        surface->SetGaugePosition(kb);
}

void QtUi::HideGauge() {
    if (auto* surface = Surface())
        surface->HideGauge();
}

void QtUi::ProcessEvents() {
    QCoreApplication::processEvents();
}

} // namespace tsv
