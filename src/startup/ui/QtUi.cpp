/*
 * Carries out the core's user-interface calls with Qt widgets. Boxes and dialogs are parented by
 * Owner(): the active modal dialog first, then the active window, then the status surface's
 * window. Status and gauge calls go to the surface given to SetStatusSurface and are dropped while
 * there is none or while its window has been destroyed. The version line is kept here as well as
 * passed to the splash, so it is still there after the splash is gone.
 */
#include "startup/ui/QtUi.h"

#include "common/Paths.h"
#include "common/ui/FolderBrowser.h"
#include "common/ui/MessageBox.h"
#include "common/ui/QtText.h"
#include "common/ui/StatusSurface.h"
#include "runs/ui/InstallationForm.h"
#include "runs/ui/InteractiveForm.h"
#include "startup/ui/ModulForm.h"
#include "startup/ui/SplashForm.h"

#include <QApplication>

namespace tsv {
namespace {

// Information, and any value not listed, reaches the return after the switch and gives
// QMessageBox::Information.
QMessageBox::Icon ToQt(TMsgIcon icon) {
    switch (icon) {
    case TMsgIcon::Error:
        return QMessageBox::Critical;
    case TMsgIcon::Warning:
        return QMessageBox::Warning;
    case TMsgIcon::Question:
        return QMessageBox::Question;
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

// surfaceWidget_ is a QPointer that turns null when its window is destroyed. surface_ is a plain
// pointer, so it is handed out only while that window still exists.
TStatusSurface* QtUi::Surface() const {
    return surfaceWidget_ ? surface_ : nullptr;
}

QWidget* QtUi::Owner() const {
    // A box asked from inside a dialog belongs on that dialog, else on the window that shows the
    // run (the splash window or the wizard).
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return surfaceWidget_.data();
}

void QtUi::ShowMessage(std::string_view text, std::string_view caption, TMsgIcon icon) {
    TMessageBox::Show(Owner(), ToQt(icon), Q(caption), Q(text));
}

// unattendedAnswer is ignored, so a box is always shown and waits for the user. The result is true
// only for the affirmative button (Yes, or OK); any other answer counts as no.
bool QtUi::Ask(std::string_view text, std::string_view caption, TAskButtons buttons, TMsgIcon icon,
               bool) {
    const auto yes = buttons == TAskButtons::YesNo ? QMessageBox::Yes : QMessageBox::Ok;
    const auto no = buttons == TAskButtons::YesNo ? QMessageBox::No : QMessageBox::Cancel;
    // Qt's "OK" and "Anuluj" have no accelerators ("&Tak" and "&Nie" do).
    const TMessageBox::ButtonTexts texts =
        buttons == TAskButtons::OkCancel
            ? TMessageBox::ButtonTexts{{QMessageBox::Ok, QStringLiteral("&OK")},
                                       {QMessageBox::Cancel, QStringLiteral("&Anuluj")}}
            : TMessageBox::ButtonTexts{};
    return TMessageBox::Show(Owner(), ToQt(icon), Q(caption), Q(text), yes | no,
                             QMessageBox::NoButton, texts) == yes;
}

bool QtUi::AskInteractive() {
    TInteractiveForm prompt(Owner());
    return prompt.exec() == QDialog::Accepted;
}

// The result is always engaged: true only when the dialog closed through OK with every ticked
// module given a folder.
std::optional<bool> QtUi::ConfigureModules(TProgList& modules) {
    // Asked at start, before anything is compared: the choice holds for this run too.
    TModulForm dialog(modules, false, Owner());
    dialog.exec();
    return dialog.ModulesConfigured();
}

// Giving up carries no folder. Otherwise the chosen folder goes through IsDir before it is
// returned.
TInstallDirChoice QtUi::ChooseInstallDir(const std::string& found, bool foundExists,
                                         const std::string& pickerStart) {
    TForm1 dialog(Q(found), foundExists, Q(pickerStart), Owner());
    dialog.exec();
    if (dialog.GaveUp())
        return {true, {}};
    return {false, IsDir(dialog.ChosenInstallDir().toStdString())};
}

std::optional<std::string> QtUi::BrowseForFolder(std::string_view text, const std::string& start) {
    const auto chosen = TFolderBrowser::Choose(Owner(), Q(text), Q(start));
    if (!chosen)
        return std::nullopt;
    return chosen->toStdString();
}

void QtUi::SetStatus(std::string_view text) {
    if (auto* surface = Surface())
        surface->SetStatus(Q(text));
}

// qobject_cast yields null when the surface window is not a TSplashForm or is gone; in that case
// only the stored line changes.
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

// Runs pending paint and input events during long work on the GUI thread; this may dispatch slots
// before it returns.
void QtUi::ProcessEvents() {
    QCoreApplication::processEvents();
}

} // namespace tsv
