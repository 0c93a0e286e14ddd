#include "app/ui/Windowed.h"

#include "app/ui/MainForm.h"
#include "app/ui/QtPolish.h"
#include "engine/Session.h"
#include "platform/Environment.h"
#include "startup/StartUp.h"
#include "startup/ui/ConfigForm.h"
#include "startup/ui/QtUi.h"
#include "startup/ui/SplashForm.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <memory>

namespace tsv {

int RunWithWindows(int argc, char** argv, const std::vector<std::string>& words) {
    QApplication app(argc, argv);
    // Qt's own buttons and dialogs (Tak, Nie, Anuluj) speak Polish like the rest of the program.
    QTranslator qtPolish;
    InstallQtPolish(qtPolish);
    InitWindowResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tessivane/tessivane.png")));
    auto splash = std::make_unique<TSplashForm>();
    splash->show();
    splash->repaint();
    QApplication::processEvents();
    QApplication::setApplicationName(QStringLiteral("Tessivane"));

    QtUi ui;
    ui.SetStatusSurface(splash.get(), splash.get());
    TSession session(ui, platform::ExecutablePath(), words);
    const auto outcome = FormCreate(session);
    splash.reset();
    if (outcome == TStartOutcome::Terminate)
        return session.ExitCode();

    TMainForm mainForm(session);
    mainForm.SetSettingsDialogFactory(MakeConfigForm);
    ui.SetStatusSurface(&mainForm, &mainForm);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        mainForm.move(screen->availableGeometry().center() - mainForm.rect().center());
    mainForm.show();
    mainForm.activateWindow();
    // After a self-update the wizard goes on at once, from inside the running message loop so
    // that the end of the run can end it.
    if (session.run.Upd)
        QTimer::singleShot(0, &mainForm, &TMainForm::btnDalejClick);
    const int loop = QApplication::exec();
    return loop != 0 ? loop : session.ExitCode();
}

} // namespace tsv
