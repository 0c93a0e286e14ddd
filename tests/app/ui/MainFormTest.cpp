/*
 * Drives the updater's main window through its wizard pages and checks what each step leaves on
 * screen, on disk and in the process's exit code. Installation releases two modules on a loopback
 * HTTP server, writes the configuration pointing at it, and builds the session and window the way
 * a hand-started run does. The ModalDriver answers each modal window by objectName, and
 * TMessageBox's recorded answers stand in for the window's own questions. Start() must come before
 * any page is driven, and Next() waits for the StepEnded signal so each check sees a finished
 * step. BareWindow covers what the window does with no server, over a ScriptedUi.
 */
#include "app/ui/MainForm.h"

#include "common/ui/MessageBox.h"
#include "engine/Session.h"
#include "runs/BackgroundWork.h"
#include "runs/ui/WindowThread.h"
#include "startup/IniFile.h"
#include "startup/StartUp.h"
#include "startup/ui/ConfigForm.h"
#include "startup/ui/QtUi.h"
#include "support/RunningProgram.h"
#include "support/ScriptedUi.h"
#include "support/TempFolder.h"
#include "support/TestHttpServer.h"
#include "support/TinyProxy.h"
#include "support/UpdateSite.h"
#include "support/ui/ModalDriver.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utime.h>

namespace tsv {

namespace fs = std::filesystem;

// Where a row's check mark is drawn, as the view's delegate places it.
QPoint CheckMarkCentre(const QTreeWidget& view, int row) {
    // The option mirrors what the item delegate builds: initFrom copies palette and state, and the
    // check-indicator and display features plus the text make the style place the mark as it would
    // beside real text.
    QStyleOptionViewItem option;
    option.initFrom(&view);
    const QModelIndex index = view.model()->index(row, 0);
    // visualRect is in viewport coordinates, so the returned point is meant for a click on the
    // viewport, not on the tree widget itself.
    option.rect = view.visualRect(index);
    option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = index.data().toString();
    return view.style()
        ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &view)
        .center();
}

// Released files get this modification time; an installed file with the same time and content
// counts as current, and one a day older (minus 86400 s) is offered for update.
constexpr std::time_t kReleaseTime = 1700000000;
// Content of the released program, compared with the installed file to prove the update really
// copied it.
const std::string kProgram = "#!/bin/sh\necho vantora 2.0\n";

// An installation of two modules beside a tree on a loopback server, the session started as a
// person starting the updater by hand, and the wizard's window on it.
struct Installation {
    // Builds the released tree that the HTTP server serves and holds the module, application and
    // temporary folders.
    test::UpdateSite site;
    std::unique_ptr<test::TestHttpServer> http;
    QtUi ui;
    TQtWindowThread windowThread;
    // Declared after ui and windowThread so both exist when the background work is built from
    // them.
    TBackgroundWork work{ui, windowThread};
    // Created only in Start(), after the constructor has written the configuration the session
    // reads.
    std::unique_ptr<TSession> session;
    std::unique_ptr<TMainForm> form;
    // Answers modal windows by objectName as they appear; Pending() counts handlers not yet used.
    test::ModalDriver driver;

    // Fixing TZ makes the local-time conversions of release times give the same results on every
    // machine.
    Installation() {
        ::setenv("TZ", "Europe/Warsaw", 1);
        ::tzset();
        site.ReleaseFile("Vantora", "vantora", kProgram, kReleaseTime);
        site.ReleaseFile("Vantora", "dane/a.bin", std::string(1000000, 'a'), kReleaseTime);
        // The three files of the first module total 1,000,000 + 264,000 bytes whatever the
        // program's size, which the results page shows as 1234 kb.
        site.ReleaseFile("Vantora", "dane/b.bin", std::string(264000 - kProgram.size(), 'b'),
                         kReleaseTime);
        site.ReleaseFile("Raporty", "raporty.cfg", "[raporty]\n", kReleaseTime);
        site.Publish("Vantora", "2.0", {"--program", "vantora", "--pack", "none"});
        site.Publish("Raporty", "1.1", {"--pack", "none"});
        // The server starts only after both releases are published, over the finished tree.
        http = std::make_unique<test::TestHttpServer>(site.Tree());
        // The same address serves updates and takes the log reports that Reports() counts.
        site.Configure("UpdateServer=3\r\nUpdateServerHTTP=" + http->Address() +
                           "\r\nLogServer=" + http->Address() + "\r\n",
                       {"Vantora", "Raporty"});
        ::setenv("TEMP", site.Temp().c_str(), 1);
        ::setenv("TESSIVANE_REGISTRY_ROOT", (site.Folder().Path() / "reg").c_str(), 1);
    }
    ~Installation() {
        // The window goes first, while TEMP and the registry root still point into the test folder
        // it may clean up.
        form.reset();
        ::unsetenv("TEMP");
        ::unsetenv("TESSIVANE_REGISTRY_ROOT");
    }

    // Writes a file as if it were already installed; utime sets both access and modification time
    // so the comparison sees `time`.
    void Install(const std::string& module, const std::string& relative, const std::string& content,
                 std::time_t time) const {
        const fs::path path = site.ModuleDir(module) / relative;
        fs::create_directories(path.parent_path());
        test::WriteFile(path, content);
        const utimbuf times{time, time};
        ::utime(path.c_str(), &times);
    }

    // Start-up; where the prompt comes the user asks for the wizard.
    TMainForm& Start() {
        // The start-up prompt only appears when the module's program exists; a handler registered
        // without it would stay pending and fail the Pending() checks.
        if (fs::exists(site.ModuleDir("Vantora") / "vantora"))
            driver.OnShown(QStringLiteral("TInteractiveForm"), [](QWidget* prompt) {
                // BitBtn1 is the prompt's choice that leads on to the wizard.
                QTest::mouseClick(prompt->findChild<QPushButton*>(QStringLiteral("BitBtn1")),
                                  Qt::LeftButton);
            });
        // No arguments: the session starts as if the user ran the updater by hand.
        session = std::make_unique<TSession>(work, (site.App() / "Tessivane").string(),
                                             std::vector<std::string>{});
        // Terminate is the default so that a FormCreate that never sets the outcome also ends in
        // qFatal.
        auto outcome = TStartOutcome::Terminate;
        RunBesideWindow(work, [&] { outcome = FormCreate(*session); });
        // qFatal aborts the whole test program, since nothing after this can run without the
        // wizard.
        if (outcome != TStartOutcome::RunWizard)
            qFatal("start-up did not leave the wizard");
        form = std::make_unique<TMainForm>(*session, work);
        // The window becomes the status surface before it is shown, so start-up messages reach its
        // labels.
        ui.SetStatusSurface(form.get(), form.get());
        form->show();
        return *form;
    }

    // findChild returns nullptr for an unknown name; callers dereference directly, so a wrong name
    // crashes the test.
    template <typename T> T* Get(const char* name) const {
        return form->findChild<T*>(QLatin1String(name));
    }
    // Pages are told apart by their objectNames, "1" for the welcome page, "2" for results, "5"
    // for the end.
    QString Page() const { return Get<QStackedWidget>("Notebook")->currentWidget()->objectName(); }
    // Next, and the step it starts run to its end.
    [[nodiscard]] bool Next() const {
        // The spy exists before the click so the step's end is caught; a minute allows for slow
        // downloads.
        QSignalSpy ended(form.get(), &TMainForm::StepEnded);
        QTest::mouseClick(Get<QPushButton>("btnDalej"), Qt::LeftButton);
        return ended.wait(60000);
    }
    // Each finished update sends one request to the log script; none is sent before installation.
    int Reports() const { return http->CountRequests("/Tessivane/log.php"); }
};

// The window on a session of its own without a server: what the window does by itself.
struct BareWindow {
    // Members are built in declaration order, so work exists before session and session before
    // form despite the constructor's position.
    explicit BareWindow(const std::string& executable)
        : session(work, executable, {}), form(session, work) {}

    // Scripted instead of Qt dialogs, so the bare window needs no driver.
    test::ScriptedUi ui;
    TQtWindowThread windowThread;
    TBackgroundWork work{ui, windowThread};
    TSession session;
    TMainForm form;
};

// Copies staged beside a module's files (".name.tsv-XXXXXX") under `folder`.
int StagedCopies(const fs::path& folder) {
    // Counts every entry, file or folder, whose name contains ".tsv-"; the folder must exist or
    // the iterator throws.
    int found = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        found += e.path().filename().string().find(".tsv-") != std::string::npos ? 1 : 0;
    return found;
}

// The main window, driven by objectName: the wizard's pages against a real server, and the
// window's own answers through the message box seam.
class MainFormTest : public QObject {
    Q_OBJECT
private slots:
    // Clears queued answers and recorded boxes so one test's message box state never reaches the
    // next.
    void cleanup() { TMessageBox::Reset(); }

    void aWholeUpdateThroughTheWizard() {
        Installation in;
        // Only the program is installed, one day older than the release; the data files and the
        // second module are missing.
        in.Install("Vantora", "vantora", "#!/bin/sh\necho vantora 1.0\n", kReleaseTime - 86400);
        TMainForm& form = in.Start();
        // Zero pending means the start-up prompt was shown and its handler used.
        QCOMPARE(in.driver.Pending(), std::size_t{0}); // the prompt came and was answered
        QVERIFY(form.windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(form.width(), 532);
        QCOMPARE(in.Page(), QStringLiteral("1"));
        QVERIFY(in.Get<QTextEdit>("memWelcome")
                    ->toPlainText()
                    .contains(QStringLiteral("Witamy w programie Tessivane!")));
        // The version the executable's note gives (FileVersion 1.00.0.0).
        QCOMPARE(in.Get<QLabel>("lblWersjaClient")->text(), QStringLiteral("1.00"));

        // Next on the welcome page runs the comparison against the server.
        QVERIFY(in.Next());
        QCOMPARE(in.Page(), QStringLiteral("2"));
        QVERIFY(in.Get<QGroupBox>("gbWyniki")->isVisible());
        QCOMPARE(in.Get<QGroupBox>("gbWyniki")->title(), QStringLiteral(" Wyniki porównania "));
        auto* results = in.Get<QTreeWidget>("ListView1");
        QCOMPARE(results->headerItem()->text(2), QStringLiteral("Nowych plików"));
        // The second module counts as well, since none of its files are installed.
        QCOMPARE(results->topLevelItemCount(), 2);
        const QTreeWidgetItem* vantora = results->topLevelItem(0);
        QCOMPARE(vantora->text(0), QStringLiteral("Vantora"));
        QCOMPARE(vantora->text(1), QStringLiteral("2.0"));
        // Three files, 1,264,000 bytes in all; 1,264,000 / 1024 is 1234.375, shown as 1234 kb.
        QCOMPARE(vantora->text(2), QStringLiteral("3 (1234 kb)"));
        QCOMPARE(vantora->checkState(0), Qt::Checked);
        QCOMPARE(in.Get<QLabel>("lblMainBlack")->text(),
                 QStringLiteral("Oczekiwanie na decyzję użytkownika..."));
        QVERIFY(in.Get<QPushButton>("btnDalej")->isEnabled());
        QVERIFY(in.Get<QPushButton>("btnDalej")->hasFocus());
        // Comparing alone sends no report.
        QCOMPARE(in.Reports(), 0);

        // The marks only show the list: neither a click on one nor Space takes it away, and
        // every listed module is updated.
        QTreeWidgetItem* raporty = results->topLevelItem(1);
        // The click lands on the check mark of the second row, where a toggle would happen if the
        // list allowed one.
        QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, CheckMarkCentre(*results, 1));
        QCOMPARE(raporty->checkState(0), Qt::Checked);
        results->setCurrentItem(raporty);
        results->setFocus();
        QTest::keyClick(results, Qt::Key_Space);
        QCOMPARE(raporty->checkState(0), Qt::Checked);
        // Enter on the window is Next.
        QSignalSpy ended(&form, &TMainForm::StepEnded);
        // The key goes to the window, not to the button, to show Return reaches the default button
        // from anywhere.
        QTest::keyClick(&form, Qt::Key_Return);
        QVERIFY(ended.wait(60000));
        QCOMPARE(in.Page(), QStringLiteral("5"));
        QCOMPARE(in.Get<QLabel>("lblKoniec")->text(),
                 QStringLiteral("Aktualizacja zakończona pomyślnie!"));
        QCOMPARE(in.Get<QLabel>("lblMainBlack")->text(), QStringLiteral("Zakończono..."));
        QCOMPARE(in.Get<QPushButton>("btnDalej")->text(), QStringLiteral("&Zakończ"));
        QVERIFY(!in.Get<QPushButton>("btnWyjscie")->isVisible());
        QVERIFY(!in.Get<QPushButton>("btnUstawienia")->isVisible());
        QCOMPARE(test::ReadFile(in.site.ModuleDir("Vantora") / "vantora"), kProgram);
        QCOMPARE(test::ReadFile(in.site.ModuleDir("Raporty") / "raporty.cfg"),
                 std::string("[raporty]\n"));
        // Exactly one report after a successful installation.
        QCOMPARE(in.Reports(), 1);

        // On the end page the same button reads "Zakończ" and closes the wizard.
        QVERIFY(in.Next());
        QVERIFY(!form.isVisible());
        // Closing removes the run's temporary folder as well.
        QVERIFY(!fs::exists(in.session->run.TempDir));
        QCOMPARE(in.session->ExitCode(), 0);
        QVERIFY(TMessageBox::TakeShown().empty());
    }

    void nothingToUpdate() {
        Installation in;
        // Every released file is installed with identical content and time, so the comparison
        // finds nothing newer.
        in.Install("Vantora", "vantora", kProgram, kReleaseTime);
        in.Install("Vantora", "dane/a.bin", std::string(1000000, 'a'), kReleaseTime);
        in.Install("Vantora", "dane/b.bin", std::string(264000 - kProgram.size(), 'b'),
                   kReleaseTime);
        in.Install("Raporty", "raporty.cfg", "[raporty]\n", kReleaseTime);
        in.Start();
        QVERIFY(in.Next());
        // With nothing to update the wizard skips the results page and goes straight to the end
        // page.
        QCOMPARE(in.Page(), QStringLiteral("5"));
        QCOMPARE(in.Get<QLabel>("lblKoniec")->text(),
                 QStringLiteral("Posiadana wersja jest aktualna!"));
        QCOMPARE(in.Get<QPushButton>("btnDalej")->text(), QStringLiteral("&Zakończ"));
    }

    void aRunningProgramDeclined() {
        Installation in;
        const std::string program = (in.site.ModuleDir("Vantora") / "vantora").string();
        // The module's program is replaced by a copy of a sleeping program and kept running for 30
        // seconds, so the updater finds it in use.
        test::CopySleepTo(program);
        test::RunningProgram running({program, "30"});
        // Waits until the process really runs that file, or the updater might not see it busy.
        QVERIFY(test::WaitUntilExecuted(running.Pid(), program));
        in.Start();
        QVERIFY(in.Next());
        // The real question: its buttons carry accelerators; Cancel.
        QString caption, text;
        QStringList buttons;
        // Registered only after comparing, so the handler catches the question asked during
        // installation.
        in.driver.OnShown(QStringLiteral("TMessageBox"), [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            caption = box->windowTitle();
            text = box->text();
            for (QAbstractButton* button : box->buttons())
                buttons << button->text();
            QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
        });
        QVERIFY(in.Next());
        QCOMPARE(in.driver.Pending(), std::size_t{0});
        QCOMPARE(caption, QStringLiteral("Zamknięcie..."));
        // Sorted because the button order depends on the platform style.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{QStringLiteral("&Anuluj"), QStringLiteral("&OK")}));
        QCOMPARE(text, QStringLiteral("Proszę zamknąć program Vantora i kliknąć \"OK\" w "
                                      "celu dokonania aktualizacji"));
        QCOMPARE(in.Page(), QStringLiteral("5"));
        QCOMPARE(in.Get<QLabel>("lblKoniec")->text(),
                 QStringLiteral("Aktualizacja zakończona z błędami!"));
        // Cancel stops the first module before any of its data files is installed.
        QVERIFY(!fs::exists(in.site.ModuleDir("Vantora") / "dane/a.bin"));
        // The second module is installed all the same.
        QCOMPARE(test::ReadFile(in.site.ModuleDir("Raporty") / "raporty.cfg"),
                 std::string("[raporty]\n"));
        QVERIFY(running.Running());
        // A declined module makes the process end with code 1.
        QCOMPARE(in.session->ExitCode(), 1);
    }

    // Enter means the page's default button, also after the mouse used another one, and the
    // keyboard is back on it after every dialog.
    void enterIsAlwaysTheDefaultButton() {
        Installation in;
        in.Install("Vantora", "vantora", "#!/bin/sh\necho vantora 1.0\n", kReleaseTime - 86400);
        TMainForm& form = in.Start();
        int settingsOpened = 0;
        // A plain dialog stands in for the settings window; the counter proves it opened only from
        // the click.
        form.SetSettingsDialogFactory([&](TSession&, QWidget* parent) {
            ++settingsOpened;
            auto dialog = std::make_unique<QDialog>(parent);
            dialog->setObjectName(QStringLiteral("Settings"));
            return dialog;
        });
        auto* next = in.Get<QPushButton>("btnDalej");
        auto* settings = in.Get<QPushButton>("btnUstawienia");
        auto* exit = in.Get<QPushButton>("btnWyjscie");
        in.driver.OnShown(QStringLiteral("Settings"),
                          [](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
        QTest::mouseClick(settings, Qt::LeftButton);
        QCOMPARE(settingsOpened, 1);
        // The widget that has the keyboard once the window is active again.
        QCOMPARE(form.focusWidget(), next);
        // Answering No to the exit question keeps the window open.
        TMessageBox::SetNextAnswer(QMessageBox::No);
        QTest::mouseClick(exit, Qt::LeftButton);
        QVERIFY(form.isVisible());
        QCOMPARE(form.focusWidget(), next);
        // Drops the exit question so the final emptiness check sees only boxes shown afterwards.
        TMessageBox::TakeShown();

        // Enter on the other buttons: the welcome page compares, the results page installs.
        const std::pair<QPushButton*, const char*> pages[] = {{settings, "2"}, {exit, "5"}};
        for (const auto& [button, page] : pages) {
            QSignalSpy ended(&form, &TMainForm::StepEnded);
            button->setFocus();
            QTest::keyClick(button, Qt::Key_Return);
            QVERIFY(ended.wait(60000));
            QCOMPARE(in.Page(), QLatin1String(page));
        }
        QCOMPARE(settingsOpened, 1);
        QVERIFY(TMessageBox::TakeShown().empty());
        QVERIFY(form.isVisible());
    }

    // The first module's program is missing: the installation dialog; giving up there ends the
    // wizard without a report.
    void givingUpInTheInstallationDialog() {
        Installation in;
        // Writes the default value of a registry key under the file-backed registry root, giving
        // the module's program a location where nothing is installed.
        const fs::path registered =
            in.site.Folder().Path() / "reg/HKEY_CLASSES_ROOT/VANTORA/shell/open/command";
        fs::create_directories(registered);
        test::WriteFile(registered / "@", in.site.ModuleDir("Vantora").string() + "/start %1");
        in.Start();
        // TForm1 is the installation dialog; Button3 gives up.
        in.driver.OnShown(QStringLiteral("TForm1"), [](QWidget* w) {
            QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("Button3")),
                              Qt::LeftButton);
        });
        QVERIFY(in.Next());
        QCOMPARE(in.driver.Pending(), std::size_t{0});
        // Giving up closes the wizard with exit code 0 and no report.
        QVERIFY(!in.form->isVisible());
        QCOMPARE(in.Reports(), 0);
        QCOMPARE(in.session->ExitCode(), 0);
    }

    // "&Ustawienia" on the results page: the settings dialog's changes reach the configuration
    // file and the run under way, whose download then goes through the proxy chosen.
    void settingsChangedFromTheWizard() {
        Installation in;
        test::TempFolder proxyWork;
        // The proxy demands the login jan with password tajne, the same values entered in the
        // proxy dialog.
        test::TinyProxy proxy(proxyWork.Path(), "jan", "tajne");
        in.Install("Vantora", "vantora", "#!/bin/sh\necho vantora 1.0\n", kReleaseTime - 86400);
        // Installed up to date so the check below shows the settings keep it selected anyway.
        in.Install("Raporty", "raporty.cfg", "[raporty]\n", kReleaseTime); // up to date
        TMainForm& form = in.Start();
        form.SetSettingsDialogFactory(MakeConfigForm);
        QVERIFY(in.Next());
        QCOMPARE(in.Page(), QStringLiteral("2"));

        const auto click = [](QWidget* w, const char* name) {
            QTest::mouseClick(w->findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton);
        };
        // FTP, obsolete files kept, the proxy with its login; the module dialog confirmed as it
        // stands (the module found up to date stays selected).
        in.driver.OnShown(QStringLiteral("TConfigForm"), [&](QWidget* settings) {
            settings->findChild<QRadioButton*>(QStringLiteral("rbFTP"))->setChecked(true);
            settings->findChild<QCheckBox*>(QStringLiteral("cbDeleteFiles"))->setChecked(false);
            settings->findChild<QCheckBox*>(QStringLiteral("cbProxy"))->setChecked(true);
            // Handlers for the proxy and module dialogs are registered inside the settings
            // handler, before the clicks that open them, because those dialogs are modal and
            // appear during the click.
            in.driver.OnShown(QStringLiteral("TProxyForm"), [&](QWidget* w) {
                w->findChild<QLineEdit*>(QStringLiteral("edtAdres"))->setText("127.0.0.1");
                w->findChild<QLineEdit*>(QStringLiteral("edtPort"))
                    ->setText(QString::number(proxy.Port()));
                w->findChild<QCheckBox*>(QStringLiteral("cbAutoryzacja"))->setChecked(true);
                w->findChild<QLineEdit*>(QStringLiteral("edtNazwa"))->setText("jan");
                w->findChild<QLineEdit*>(QStringLiteral("edtHaslo"))->setText("tajne");
                click(w, "btnZapisz");
            });
            click(settings, "btnProxy");
            in.driver.OnShown(QStringLiteral("TModulForm"), [&](QWidget* w) { click(w, "btnOK"); });
            click(settings, "btnDirectory");
            click(settings, "btnZapisz");
        });
        in.Get<QPushButton>("btnUstawienia")->click();
        // Every registered handler, nested ones included, has been used.
        QCOMPARE(in.driver.Pending(), std::size_t{0});
        QVERIFY(TMessageBox::TakeShown().empty());

        const TIniFile ini((in.site.App() / "Tessivane.ini").string());
        QCOMPARE(ini.ReadString("Main", "UpdateProtocol", ""), std::string("FTP"));
        QCOMPARE(ini.ReadString("Main", "DeleteFiles", ""), std::string("no"));
        // Still 3, as written by Configure; the dialog leaves it as it was.
        QCOMPARE(ini.ReadString("Main", "UpdateServer", ""), std::string("3"));
        QCOMPARE(ini.ReadString("Proxy", "UseServer", ""), std::string("1"));
        QCOMPARE(ini.ReadString("Proxy", "Haslo", ""), std::string("tajne"));
        // Sections "0" and "1" hold the two modules; both stay selected for update.
        QCOMPARE(ini.ReadString("0", "Actualization", ""), std::string("1"));
        QCOMPARE(ini.ReadString("1", "ID", ""), std::string("Raporty"));
        QCOMPARE(ini.ReadString("1", "Actualization", ""), std::string("1"));
        // The run under way sees the new settings at once, not only the file.
        QCOMPARE(in.session->settings.UpdateProtocol, std::string("FTP"));
        QCOMPARE(in.session->settings.DeleteFiles, std::string("no"));
        QVERIFY(in.session->transfer.IdHTTP.Proxy().Enabled);

        // Back to HTTP for the download, which now goes through the proxy.
        in.driver.OnShown(QStringLiteral("TConfigForm"), [&](QWidget* settings) {
            // HTTP again, since the loopback server only speaks HTTP.
            settings->findChild<QRadioButton*>(QStringLiteral("rbHTTP"))->setChecked(true);
            click(settings, "btnZapisz");
        });
        in.Get<QPushButton>("btnUstawienia")->click();
        QCOMPARE(in.session->settings.UpdateProtocol, std::string("HTTP"));
        // Requests before this point went straight to the server and are left out of the check.
        const std::size_t before = in.http->Requests().size();
        QVERIFY(in.Next());
        QCOMPARE(in.Page(), QStringLiteral("5"));
        QCOMPARE(in.Get<QLabel>("lblKoniec")->text(),
                 QStringLiteral("Aktualizacja zakończona pomyślnie!"));
        QCOMPARE(test::ReadFile(in.site.ModuleDir("Vantora") / "vantora"), kProgram);
        const auto requests = in.http->Requests();
        QVERIFY(requests.size() > before);
        for (std::size_t i = before; i < requests.size(); ++i) {
            const auto via = requests[i].headers.find("Via");
            // The check treats a Via header as the sign a request came through the proxy; the
            // failure names the path.
            QVERIFY2(via != requests[i].headers.end(), requests[i].path.c_str());
        }
    }

    // Exit confirmed while a download crawls: the step stops at once, the copies it staged and
    // the temporary folder go, nothing is reported, and the process ends.
    void exitDuringADownloadStopsTheStepAndEndsTheProcess() {
        Installation in;
        const std::string older = "#!/bin/sh\necho vantora 1.0\n";
        in.Install("Vantora", "vantora", older, kReleaseTime - 86400);
        const std::string slow = "/Tessivane/Vantora/files/dane/a.bin";
        in.http->SetPaced(slow, std::chrono::seconds(1)); // 16 s for its 1 MB
        TMainForm& form = in.Start();
        int ended = 0;
        bool stagedLeft = true;
        // Replaces the real process end; records how often it ran and whether staged copies were
        // still there at that moment.
        form.SetProcessEnd([&] {
            ++ended;
            stagedLeft = StagedCopies(in.site.ModuleDir("Vantora")) > 0;
        });
        QVERIFY(in.Next());
        // Clicked directly rather than through Next(), which would wait for the slow step to end.
        QTest::mouseClick(in.Get<QPushButton>("btnDalej"), Qt::LeftButton);
        // Only once bytes of the slow file leave the server is the download surely under way.
        QTRY_VERIFY_WITH_TIMEOUT(in.http->BytesSent(slow) > 0, 30000);
        QVERIFY(form.Busy());
        // Staged copies exist mid-download, so their absence later shows the exit removed them.
        QVERIFY(StagedCopies(in.site.ModuleDir("Vantora")) > 0);

        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        QTest::mouseClick(in.Get<QPushButton>("btnWyjscie"), Qt::LeftButton);
        // The process end runs once, after the staged copies were already gone.
        QCOMPARE(ended, 1);
        QVERIFY(!stagedLeft);
        QVERIFY(!fs::exists(in.session->run.TempDir));
        QCOMPARE(in.Reports(), 0);
        // The step, let go once the window is gone, installs and reports nothing.
        in.form.reset();
        QCOMPARE(in.Reports(), 0);
        QCOMPARE(test::ReadFile(in.site.ModuleDir("Vantora") / "vantora"), older);
        QVERIFY(!fs::exists(in.site.ModuleDir("Vantora") / "dane/a.bin"));
    }

    void exitAsksFirstAndRemovesTheTemporaryFolderOnlyOnYes() {
        test::TempFolder folder;
        BareWindow bare(folder.Dir() + "Tessivane");
        // A subfolder inside the temporary folder makes removal on Yes recursive.
        bare.session.run.TempDir = folder.Dir() + "temp_tsd/";
        std::filesystem::create_directories(bare.session.run.TempDir + "0");
        bare.form.show();
        auto* exit = bare.form.findChild<QPushButton*>(QStringLiteral("btnWyjscie"));
        QVERIFY(exit != nullptr);

        TMessageBox::SetNextAnswer(QMessageBox::No);
        QTest::mouseClick(exit, Qt::LeftButton);
        QVERIFY(bare.form.isVisible());
        // No keeps both the window and the temporary folder.
        QVERIFY(std::filesystem::exists(bare.session.run.TempDir));

        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        QTest::mouseClick(exit, Qt::LeftButton);
        QVERIFY(!bare.form.isVisible());
        QVERIFY(!std::filesystem::exists(bare.session.run.TempDir));

        const auto shown = TMessageBox::TakeShown();
        // Two questions, one per click, and both asked the same way.
        QCOMPARE(shown.size(), std::size_t{2});
        QCOMPARE(shown[0].Text, QStringLiteral("Na pewno chcesz zakończyć?"));
        QCOMPARE(shown[0].Buttons, QMessageBox::Yes | QMessageBox::No);
    }

    // Exit confirmed by the new copy: it takes the regular name first.
    void exitFromTheNewCopyLeavesItUnderTheRegularName() {
        test::TempFolder folder;
        folder.Write("_Tessivane", "new updater");
        folder.Write("Tessivane", "old updater");
        // The session runs as the underscored copy, as the new updater does after replacing
        // itself.
        BareWindow bare(folder.Dir() + "_Tessivane");
        bare.session.run.TempDir = folder.Dir() + "temp_tsd/";
        bare.form.show();
        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        // Closing the window asks the same exit question, answered Yes.
        bare.form.close();
        QCOMPARE(folder.Read("Tessivane"), std::string("new updater"));
    }

    void aClickOnTheInfoSpotShowsTheDebugSummary() {
        BareWindow bare("/opt/tessivane/Tessivane");
        // The summary is expected to show the dash as a slash and end the line with a carriage
        // return.
        bare.session.run.UserID = "1234-56";
        bare.form.show();
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        QTest::mouseClick(bare.form.findChild<QLabel*>(QStringLiteral("lblInfo")), Qt::LeftButton);
        const auto shown = TMessageBox::TakeShown();
        QCOMPARE(shown.size(), std::size_t{1});
        QVERIFY(shown[0].Text.contains(QStringLiteral("UserID = 1234/56\r")));
    }
};

} // namespace tsv

QTEST_MAIN(tsv::MainFormTest)
#include "MainFormTest.moc"
