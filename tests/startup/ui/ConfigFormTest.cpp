/*
 * Drives the settings dialog and the proxy dialog through their widgets, found by objectName, on a
 * session whose ini file lives in a temporary folder. Each test builds an Installation, changes
 * settings or widgets and clicks buttons. It then compares the ini file, the session settings and
 * the message boxes recorded by TMessageBox. Modal child dialogs are answered through ModalDriver:
 * a handler registered with OnShown for a class name runs when that dialog appears, and Pending()
 * counts handlers not yet used. cleanup resets the message-box record after each test.
 */
#include "startup/ui/ConfigForm.h"

#include "common/ui/MessageBox.h"
#include "engine/Session.h"
#include "startup/IniFile.h"
#include "startup/ui/ProxyForm.h"
#include "support/ScriptedUi.h"
#include "support/TempFolder.h"
#include "support/ui/FindWidget.h"
#include "support/ui/ModalDriver.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace tsv {

namespace fs = std::filesystem;

using test::Get;

void Click(QWidget* w, const char* name) {
    QTest::mouseClick(Get<QPushButton>(w, name), Qt::LeftButton);
}

// A session whose configuration lies in a temporary folder.
struct Installation {
    test::TempFolder folder;
    test::ScriptedUi ui;
    TSession session{ui, folder.Dir() + "Tessivane", {}};
    test::ModalDriver driver;

    // The ini file starts with one module section [0] whose ID matches the single module added to
    // the list, which is selected and has both directory fields set.
    Installation() {
        session.run.IniPath = folder.Dir() + "Tessivane.ini";
        folder.Write("Tessivane.ini", "[Main]\r\nIniVer=2\r\n[0]\r\nID=Vantora\r\n");
        TProg& vantora = session.modules.ProgList.Add("Vantora");
        vantora.ChosenDirectory = vantora.ProgramDirectory = "/opt/vantora/";
        vantora.Selected = true;
        vantora.ActSuccess = TActSuccess::Selected;
    }
    std::string Ini() const { return folder.Read("Tessivane.ini"); }
    std::string Key(const char* section, const char* key) const {
        return TIniFile(session.run.IniPath).ReadString(section, key, "<none>");
    }
};

// The settings dialog and the proxy dialog it opens, driven by objectName.
class ConfigFormTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { TMessageBox::Reset(); }

    void showsTheSettingsAndSavesOnlyOnZapisz() {
        struct Case {
            const char* deleteFiles;
            const char* protocol;
            int server;
            bool proxy;
        };
        // Three cases cover the mapping: any DeleteFiles value but "no" (even "maybe") checks the
        // box, any protocol but "HTTP" (even "FTPX" or empty) selects FTP, and any server but 1
        // selects the second server button.
        for (const Case c : {Case{"maybe", "HTTP", 1, false}, Case{"no", "FTPX", 2, true},
                             Case{"yes", "", 3, false}}) {
            Installation in;
            in.session.settings.DeleteFiles = c.deleteFiles;
            in.session.settings.UpdateProtocol = c.protocol;
            in.session.settings.UpdateServer = c.server;
            in.session.settings.UseServer = c.proxy;
            in.session.settings.Port = "3128";
            TConfigForm form(in.session);
            form.show();
            QCOMPARE(form.windowTitle(), QStringLiteral("Ustawienia..."));
            QCOMPARE(Get<QCheckBox>(&form, "cbDeleteFiles")->isChecked(),
                     std::string(c.deleteFiles) != "no");
            QCOMPARE(Get<QCheckBox>(&form, "cbProxy")->isChecked(), c.proxy);
            QCOMPARE(Get<QRadioButton>(&form, "rbHTTP")->isChecked(),
                     std::string(c.protocol) == "HTTP");
            QCOMPARE(Get<QRadioButton>(&form, "rbFTP")->isChecked(),
                     std::string(c.protocol) != "HTTP");
            QCOMPARE(Get<QRadioButton>(&form, "rbSrv1")->isChecked(), c.server == 1);
            QCOMPARE(Get<QRadioButton>(&form, "rbSrv2")->isChecked(), c.server != 1);
            // The server buttons only show the value; both are disabled in every case.
            QVERIFY(!Get<QRadioButton>(&form, "rbSrv1")->isEnabled());
            QVERIFY(!Get<QRadioButton>(&form, "rbSrv2")->isEnabled());

            // Enter saves nothing (there is no default button); Escape cancels.
            const std::string before = in.Ini();
            Get<QCheckBox>(&form, "cbDeleteFiles")->setFocus();
            // Return is sent with focus on the check box; the dialog staying visible shows it was
            // not accepted.
            QTest::keyClick(&form, Qt::Key_Return);
            QVERIFY(form.isVisible());
            QTest::keyClick(&form, Qt::Key_Escape);
            QVERIFY(!form.isVisible());
            QCOMPARE(in.Ini(), before);

            // Saved, the file holds only "yes"/"no" and "HTTP"/"FTP"; server 3 stays.
            TConfigForm again(in.session);
            again.show();
            Click(&again, "btnZapisz");
            QVERIFY(!again.isVisible());
            QCOMPARE(in.Key("Main", "DeleteFiles"),
                     std::string(std::string(c.deleteFiles) == "no" ? "no" : "yes"));
            QCOMPARE(in.Key("Main", "UpdateProtocol"),
                     std::string(std::string(c.protocol) == "HTTP" ? "HTTP" : "FTP"));
            QCOMPARE(in.Key("Main", "UpdateServer"), std::to_string(c.server));
            QCOMPARE(in.session.settings.UpdateServer, c.server);
        }
        // No case raised a message box, including the one with a proxy and port 3128.
        QVERIFY(TMessageBox::TakeShown().empty());
    }

    void aBadProxyPortWarnsAndTheDialogStaysOpenForTheProxyDialog() {
        Installation in;
        TConfigForm form(in.session);
        form.show();
        // The Installation sets no proxy port, so enabling the proxy here leaves the port invalid.
        Get<QCheckBox>(&form, "cbProxy")->setChecked(true);
        Get<QRadioButton>(&form, "rbFTP")->setChecked(true);
        const std::string before = in.Ini();
        // The warning box is answered in advance; after it nothing is applied, not even the FTP
        // choice, as UpdateProtocol still reading HTTP shows.
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        Click(&form, "btnZapisz");
        auto shown = TMessageBox::TakeShown();
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].Icon, QMessageBox::Warning);
        QCOMPARE(shown[0].Text, QStringLiteral("Ostrzeżenie: Nieprawidłowy port serwera proxy!"));
        QVERIFY(form.isVisible());
        QCOMPARE(in.Ini(), before);
        QCOMPARE(in.session.settings.UpdateProtocol, std::string("HTTP"));

        // The port is put right in the proxy dialog, which writes the file at once.
        in.driver.OnShown(QStringLiteral("TProxyForm"), [](QWidget* proxy) {
            Get<QLineEdit>(proxy, "edtAdres")->setText(QStringLiteral("proxy.local"));
            Get<QLineEdit>(proxy, "edtPort")->setText(QStringLiteral("3128"));
            Click(proxy, "btnZapisz");
        });
        // The handler fills address and port and saves; Pending() of 0 proves the proxy dialog was
        // shown and the handler ran.
        Click(&form, "btnProxy");
        QCOMPARE(in.driver.Pending(), std::size_t{0});
        QCOMPARE(in.Key("Proxy", "Port"), std::string("3128"));
        // The proxy dialog writes its own keys but not UseServer, which stays 0 until the settings
        // dialog is saved with the box ticked.
        QCOMPARE(in.Key("Proxy", "UseServer"), std::string("0"));
        QVERIFY(form.isVisible());

        // With a valid port the same save now succeeds, closes the dialog and configures the HTTP
        // client's proxy from the stored host and port, the port as the integer 3128.
        Click(&form, "btnZapisz");
        QVERIFY(!form.isVisible());
        QVERIFY(TMessageBox::TakeShown().empty());
        QCOMPARE(in.Key("Proxy", "UseServer"), std::string("1"));
        QCOMPARE(in.Key("Main", "UpdateProtocol"), std::string("FTP"));
        const THttpProxy& proxy = in.session.transfer.IdHTTP.Proxy();
        QVERIFY(proxy.Enabled);
        QCOMPARE(proxy.Host, std::string("proxy.local"));
        QCOMPARE(proxy.Port, 3128);
    }

    void theProxyDialogKeepsTheLoginAndCancelChangesNothing() {
        Installation in;
        TSettings& s = in.session.settings;
        s.Adres = "proxy.local";
        s.Port = "3128";
        s.Nazwa = "jan";
        s.Haslo = "tajne";
        TProxyForm proxy(in.session);
        proxy.show();
        QCOMPARE(proxy.windowTitle(), QStringLiteral("Ustawienia serwera proxy"));
        auto* name = Get<QLineEdit>(&proxy, "edtNazwa");
        auto* password = Get<QLineEdit>(&proxy, "edtHaslo");
        // Without authentication the login is shown, not editable.
        QCOMPARE(name->text(), QStringLiteral("jan"));
        QCOMPARE(password->text(), QStringLiteral("tajne"));
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QVERIFY(!name->isEnabled());
        QVERIFY(!password->isEnabled());
        // Space on the Autoryzacja check box toggles it, and ticking it enables both login fields.
        QTest::keyClick(Get<QCheckBox>(&proxy, "cbAutoryzacja"), Qt::Key_Space);
        QVERIFY(name->isEnabled());
        QVERIFY(password->isEnabled());

        // Cancelled after editing: nothing stored, no file touched.
        const std::string before = in.Ini();
        // Clearing the port and pressing Button2 leaves Port, Autoryzacja and the file as they
        // were, though the box was ticked in the dialog.
        Get<QLineEdit>(&proxy, "edtPort")->setText(QString());
        Click(&proxy, "Button2");
        QVERIFY(!proxy.isVisible());
        QCOMPARE(s.Port, std::string("3128"));
        QVERIFY(!s.Autoryzacja);
        QCOMPARE(in.Ini(), before);

        // Saved from the settings dialog, which is then cancelled: the values are in the file
        // (owner-only: a password), UseServer is as it was.
        TConfigForm form(in.session);
        form.show();
        // The port is cleared and only the password changed before saving; the name and the
        // authentication flag are written as the session held them.
        in.driver.OnShown(QStringLiteral("TProxyForm"), [](QWidget* w) {
            Get<QLineEdit>(w, "edtPort")->setText(QString());
            Get<QLineEdit>(w, "edtHaslo")->setText(QStringLiteral("nowe"));
            Click(w, "btnZapisz");
        });
        Click(&form, "btnProxy");
        // Cancelling the settings dialog afterwards does not undo what the proxy dialog wrote, and
        // leaves UseServer false both in the file and in the session.
        Click(&form, "btnAnuluj");
        QVERIFY(!form.isVisible());
        QCOMPARE(in.Key("Proxy", "Port"), std::string(""));
        QCOMPARE(in.Key("Proxy", "Nazwa"), std::string("jan"));
        QCOMPARE(in.Key("Proxy", "Haslo"), std::string("nowe"));
        QCOMPARE(in.Key("Proxy", "Autoryzacja"), std::string("0"));
        QCOMPARE(in.Key("Proxy", "UseServer"), std::string("0"));
        QCOMPARE(s.Haslo, std::string("nowe"));
        QVERIFY(!s.UseServer);
        struct stat st {};
        QCOMPARE(::stat(in.session.run.IniPath.c_str(), &st), 0);
        // Only the permission bits are compared: 0600 gives read and write to the owner and
        // nothing to group or others.
        QCOMPARE(st.st_mode & 0777, 0600u);
    }

    void theModuleAndTaskButtonsOpenTheirDialogs() {
        Installation in;
        // A separate temporary folder is made here and exported as TESSIVANE_CRON_DIR for this
        // test, removed again at its end.
        test::TempFolder cron;
        ::setenv("TESSIVANE_CRON_DIR", cron.Path().c_str(), 1);
        TConfigForm form(in.session);
        form.show();
        // Each handler cancels its dialog; Pending() of 0 afterwards proves both the module and
        // the task dialog were opened.
        in.driver.OnShown(QStringLiteral("TModulForm"), [](QWidget* w) { Click(w, "btnAnuluj"); });
        Click(&form, "btnDirectory");
        in.driver.OnShown(QStringLiteral("TTaskForma"), [](QWidget* w) { Click(w, "btnCancel"); });
        Click(&form, "btnZadanie");
        QCOMPARE(in.driver.Pending(), std::size_t{0});
        QVERIFY(form.isVisible());
        ::unsetenv("TESSIVANE_CRON_DIR");
    }

    // The module dialog's OK is written at once, Anuluj of the settings dialog after it
    // notwithstanding; after the comparison the change is said to wait for the next run.
    void theModuleChoiceIsWrittenAtOnce() {
        for (const bool compared : {false, true}) {
            Installation in;
            in.session.run.ModulesCompared = compared;
            TConfigForm form(in.session);
            form.show();
            in.driver.OnShown(QStringLiteral("TModulForm"), [](QWidget* w) {
                auto* items = w->findChild<QListWidget*>(QStringLiteral("CheckListBox1"));
                items->item(0)->setCheckState(Qt::Unchecked);
                Click(w, "btnOK");
            });
            // Only after the comparison does the module change bring up an information box, so its
            // answer is queued just in that case.
            if (compared)
                TMessageBox::SetNextAnswer(QMessageBox::Ok);
            Click(&form, "btnDirectory");
            // Unchecking the only module and pressing OK writes Actualization=0 to its section [0]
            // before the settings dialog is closed.
            QCOMPARE(in.Key("0", "Actualization"), std::string("0"));
            Click(&form, "btnAnuluj");
            QCOMPARE(in.Key("0", "Actualization"), std::string("0"));
            const auto shown = TMessageBox::TakeShown();
            QCOMPARE(shown.size(), std::size_t{compared ? 1u : 0u});
            if (compared)
                QCOMPARE(shown[0].Text,
                         QStringLiteral("Zmiany ustawień modułów zostaną "
                                        "uwzględnione przy następnej aktualizacji."));
            // After the comparison the in-memory state keeps Selected, so the current run is
            // unaffected; without it the module becomes NotSelected at once.
            QCOMPARE(in.session.modules.ProgList.Prog(0).ActSuccess,
                     compared ? TActSuccess::Selected : TActSuccess::NotSelected);
        }
    }

    void failingToWriteTheFileSaysWhyAndKeepsTheDialogOpen() {
        Installation in;
        // A folder that is not there: the file reads as empty and cannot be written.
        in.session.run.IniPath = in.folder.Dir() + "gone/Tessivane.ini";
        TConfigForm form(in.session);
        form.show();
        // Choosing FTP gives the save something to change; after the failure the session still
        // reads HTTP, so a failed write applies nothing.
        Get<QRadioButton>(&form, "rbFTP")->setChecked(true);
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        Click(&form, "btnZapisz");
        const auto shown = TMessageBox::TakeShown();
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].Icon, QMessageBox::Critical);
        QVERIFY(shown[0].Text.startsWith(QStringLiteral("Błąd: Nie można zapisać pliku ") +
                                         QString::fromStdString(in.session.run.IniPath)));
        QVERIFY(form.isVisible());
        QCOMPARE(in.session.settings.UpdateProtocol, std::string("HTTP"));
    }
};

} // namespace tsv

QTEST_MAIN(tsv::ConfigFormTest)
#include "ConfigFormTest.moc"
