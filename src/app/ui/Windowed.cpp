#include "app/ui/Windowed.h"

#include "app/ui/LoopProbe.h"
#include "app/ui/MainForm.h"
#include "app/ui/QtPolish.h"
#include "engine/Session.h"
#include "platform/Environment.h"
#include "runs/BackgroundWork.h"
#include "runs/ui/WindowThread.h"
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
#include <optional>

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

    // bench/responsiveness: how long the event loop goes without a turn, phase by phase.
    std::optional<TLoopProbe> probe;
    if (const QString report = qEnvironmentVariable("TESSIVANE_LOOP_PROBE"); !report.isEmpty()) {
        probe.emplace(report);
        probe->SetPhase([&splash] { return splash ? splash->Status() : QString(); });
    }

    QtUi ui;
    ui.SetStatusSurface(splash.get(), splash.get());
    // The run's work (start-up, an automatic run, the wizard's steps) runs beside the windows;
    // the session talks to a person through `work`.
    TQtWindowThread windowThread;
    TBackgroundWork work(ui, windowThread);
    TSession session(work, platform::ExecutablePath(), words);
    auto outcome = TStartOutcome::Terminate;
    const bool started =
        RunBesideWindow(work, [&session, &outcome] { outcome = FormCreate(session); });
    splash.reset();
    if (!started || outcome == TStartOutcome::Terminate) {
        work.Shutdown();
        return session.ExitCode();
    }

    TMainForm mainForm(session, work);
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
    if (probe)
        probe->SetPhase([&mainForm] { return mainForm.Status(); });
    const int loop = QApplication::exec();
    // The step that ended the wizard returns before the session is read.
    work.Shutdown();
    return loop != 0 ? loop : session.ExitCode();
}

} // namespace tsv
