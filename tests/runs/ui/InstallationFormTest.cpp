/*
 * Exercises the installation-folder dialog TForm1 and its folder picker TInstallDirForm by finding
 * their widgets through objectName and clicking them. It then checks label texts, which buttons
 * are enabled, the chosen folder and whether the user gave up. Nested modal dialogs are answered
 * by callbacks registered with test::ModalDriver before the click that opens them. TMessageBox,
 * TInputBox and TFolderBrowser return answers scripted in advance and record what they were asked;
 * that state is static, so cleanup resets it after every test function.
 */
#include "runs/ui/InstallationForm.h"

#include "common/ui/FolderBrowser.h"
#include "common/ui/InputBox.h"
#include "common/ui/MessageBox.h"
#include "engine/Session.h"
#include "runs/InstallDir.h"
#include "runs/ui/FolderPickerForm.h"
#include "startup/ui/QtUi.h"
#include "support/TempFolder.h"
#include "support/ui/ModalDriver.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>
#include <filesystem>

namespace tsv {

namespace fs = std::filesystem;

// Appends relative straight onto Dir(), so Dir() must already end in a separator; with the default
// empty relative it yields the temporary folder itself.
QString Folder(const test::TempFolder& t, const char* relative = "") {
    return QString::fromStdString(t.Dir() + relative);
}

// Returns null when no push button has that objectName, so a renamed widget makes the following
// click or isEnabled call fail.
QPushButton* Button(QWidget* w, const char* name) {
    return w->findChild<QPushButton*>(QLatin1String(name));
}

// The installation dialog and its folder picker, driven by objectName.
class InstallationFormTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function; without it an unused scripted answer or a
    // recorded call would carry into the next test.
    void cleanup() {
        TMessageBox::Reset();
        TInputBox::Reset();
        TFolderBrowser::Reset();
    }

    void theFolderFoundOrNone() {
        test::TempFolder t;
        // With the second argument true the dialog reports the folder as found and enables
        // Button1.
        TForm1 found(Folder(t), true, Folder(t));
        QCOMPARE(found.windowTitle(), QStringLiteral("Wybór katalogu instalacji"));
        QCOMPARE(found.findChild<QLabel*>(QStringLiteral("Label1"))->text(),
                 QStringLiteral("Znaleziono instalację systemu Vantora w katalogu\n") + Folder(t));
        QVERIFY(Button(&found, "Button1")->isEnabled());
        found.show();
        QTest::mouseClick(Button(&found, "Button1"), Qt::LeftButton);
        QVERIFY(!found.isVisible());
        QCOMPARE(found.ChosenInstallDir(), Folder(t));
        QVERIFY(!found.GaveUp());

        // A registered folder that is not there: nothing to update in place; the close box
        // still keeps it.
        const QString missing = Folder(t, "nie-ma/");
        TForm1 none(missing, false, Folder(t));
        QCOMPARE(none.findChild<QLabel*>(QStringLiteral("Label1"))->text(),
                 QStringLiteral("Nie odnaleziono instalacji systemu Vantora"));
        QVERIFY(!Button(&none, "Button1")->isEnabled());
        none.show();
        none.close();
        // Closing the window is not giving up: the registered folder, though missing, is still the
        // choice.
        QCOMPARE(none.ChosenInstallDir(), missing);
        QVERIFY(!none.GaveUp());

        // Even with an empty registered folder, Button3 ends the dialog with GaveUp set.
        TForm1 giveUp(QString(), false, Folder(t));
        giveUp.show();
        QTest::mouseClick(Button(&giveUp, "Button3"), Qt::LeftButton);
        QVERIFY(giveUp.GaveUp());
    }

    // Cancel in the picker leaves the installation dialog open; a nested new folder made there
    // and OK'd becomes the choice.
    void aNestedNewFolderPickedInThePicker() {
        test::TempFolder t;
        fs::create_directories(t.Path() / "Dane");
        test::ModalDriver driver;
        TForm1 form(Folder(t, "nie-ma/"), false, Folder(t, "Dane/"));
        form.show();

        // Registered before the click below so it runs once the picker is shown modally; the
        // picker's Button2 dismisses it without a choice.
        driver.OnShown(QStringLiteral("TInstallDirForm"), [](QWidget* picker) {
            QTest::mouseClick(Button(picker, "Button2"), Qt::LeftButton);
        });
        QTest::mouseClick(Button(&form, "Button2"), Qt::LeftButton);
        QVERIFY(form.isVisible());

        QString selectedFirst;
        // The second picker session records its initial selection, makes a folder named A\B
        // through SpeedButton1 from the scripted input answer, then confirms with Button1.
        driver.OnShown(QStringLiteral("TInstallDirForm"), [&](QWidget* w) {
            auto* picker = static_cast<TInstallDirForm*>(w);
            selectedFirst = picker->SelectedFolder();
            TInputBox::SetNextAnswer(QStringLiteral("A\\B"));
            QTest::mouseClick(picker->findChild<QToolButton*>(QStringLiteral("SpeedButton1")),
                              Qt::LeftButton);
            QTest::mouseClick(Button(picker, "Button1"), Qt::LeftButton);
        });
        QTest::mouseClick(Button(&form, "Button2"), Qt::LeftButton);
        // Zero pending means both registered callbacks were consumed, one per picker opening.
        QCOMPARE(driver.Pending(), std::size_t{0});
        // The picker starts on the third constructor argument with its trailing separator dropped.
        QCOMPARE(selectedFirst, Folder(t, "Dane"));
        // The backslash in the typed name splits it into nested folders, and both are created.
        QVERIFY(fs::is_directory(t.Path() / "Dane/A/B"));
        QVERIFY(!form.isVisible());
        // The chosen folder comes back with a trailing separator added.
        QCOMPARE(form.ChosenInstallDir(), Folder(t, "Dane/A/B/"));
        const auto asked = TInputBox::TakeAsked();
        QCOMPARE(asked.size(), std::size_t{1});
        QCOMPARE(asked[0].Caption, QStringLiteral("Tworzenie katalogu..."));
        QCOMPARE(asked[0].Prompt, QStringLiteral("Podaj nazwę katalogu"));
    }

    void aFolderThatCannotBeMadeIsSaidAndThePickerStays() {
        test::TempFolder t;
        // A plain file already sits where the new folder would go, so creating it must fail.
        t.Write("Zamkniety/Nowy", "a file where the folder would go");
        TInstallDirForm picker(Folder(t, "Zamkniety/"));
        picker.show();
        TInputBox::SetNextAnswer(QStringLiteral("Nowy"));
        // Scripted so the error box returns at once instead of blocking the test.
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        QTest::mouseClick(picker.findChild<QToolButton*>(QStringLiteral("SpeedButton1")),
                          Qt::LeftButton);
        const auto shown = TMessageBox::TakeShown();
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].Text,
                 QStringLiteral("Błąd: Błąd tworzenia katalogu ") + Folder(t, "Zamkniety/Nowy!"));
        QVERIFY(picker.isVisible());
        // A failed creation leaves the picker open and its selection unchanged.
        QCOMPARE(picker.SelectedFolder(), Folder(t, "Zamkniety"));
    }

    // The wizard's questions as the Qt interface shows them.
    void theMissingFolderQuestionAndTheBrowserThroughTheUi() {
        test::TempFolder t;
        QtUi ui;
        TSession session(ui, t.Dir() + "Tessivane", {});
        TProg prog;
        prog.ProgramDirectory = t.Dir() + "nie-ma/";
        // Cancel on the warning leads on to the folder browser, whose scripted answer becomes the
        // new program directory, stored with a trailing separator.
        TMessageBox::SetNextAnswer(QMessageBox::Cancel);
        TFolderBrowser::SetNextAnswer(Folder(t, "inny"));
        QVERIFY(AskForMissingFolder(session, prog, "Raporty", t.Dir() + "nie-ma"));
        QCOMPARE(prog.ProgramDirectory, t.Dir() + "inny/");
        const auto shown = TMessageBox::TakeShown();
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].Icon, QMessageBox::Warning);
        QCOMPARE(shown[0].Caption, QStringLiteral("Błąd katalogu"));
        QCOMPARE(shown[0].Buttons, QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(shown[0].Text, QStringLiteral("Brak katalogu docelowego ") + Folder(t, "nie-ma") +
                                    QStringLiteral(" modułu Raporty!\nCzy chcesz zamknąć "
                                                   "aplikację Tessivane?"));
        const auto browsed = TFolderBrowser::TakeAsked();
        QCOMPARE(browsed.size(), std::size_t{1});
        QCOMPARE(browsed[0].Text, QStringLiteral("Wskaż katalog do instalacji oprogramowania:"));
        QCOMPARE(browsed[0].Start, Folder(t, "nie-ma/"));

        // The browser cancelled: the folder stays as it was.
        TMessageBox::SetNextAnswer(QMessageBox::Cancel);
        // An empty optional stands for a cancelled browser; AskForMissingFolder still returns
        // true.
        TFolderBrowser::SetNextAnswer(std::nullopt);
        QVERIFY(AskForMissingFolder(session, prog, "Raporty", t.Dir() + "inny"));
        QCOMPARE(prog.ProgramDirectory, t.Dir() + "inny/");

        test::ModalDriver driver;
        driver.OnShown(QStringLiteral("TForm1"),
                       [](QWidget* w) { QTest::mouseClick(Button(w, "Button3"), Qt::LeftButton); });
        // ChooseInstallDir shows TForm1 modally, so Button3 has to be clicked from the shown
        // callback; the returned GaveUp reflects that button.
        QVERIFY(ui.ChooseInstallDir(t.Dir(), true, t.Dir()).GaveUp);
    }
};

} // namespace tsv

QTEST_MAIN(tsv::InstallationFormTest)
#include "InstallationFormTest.moc"
