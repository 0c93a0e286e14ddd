/*
 * Drives the scheduled-task dialog through its widgets, found by objectName, while the message and
 * input boxes take queued answers through TMessageBox and TInputBox and hand back what they
 * showed. Each test builds a Scheduling fixture, which points TESSIVANE_CRON_DIR at a temporary
 * folder and opens the form with a callback saying whether cron is installed. The job file written
 * there is read back to check what a save did. Both box seams are reset after every test, so
 * leftover answers never reach the next one.
 */
#include "scheduling/ui/TaskForm.h"

#include "common/ui/InputBox.h"
#include "common/ui/MessageBox.h"
#include "common/ui/SpinEdit.h"
#include "scheduling/ScheduledTask.h"
#include "support/TempFolder.h"
#include "support/ui/FindWidget.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace tsv {

namespace fs = std::filesystem;

using test::Get;

// Ticked reads the boxes in this order, so its string runs Monday to Sunday.
const char* const kDays[] = {"cbMon", "cbTue", "cbWed", "cbThu", "cbFri", "cbSat", "cbSun"};

// The boxes ticked, Monday first ("1010100" for Monday, Wednesday and Friday).
QString Ticked(QWidget* form) {
    QString ticked;
    for (const char* day : kDays)
        ticked += Get<QCheckBox>(form, day)->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    return ticked;
}

// Replaces the text as a user would: focus, select all with Ctrl+A, erase, then type key by key,
// so the edit's own input filter applies; that filter keeps the letter out of "007x".
void Type(TSpinEdit* spin, const QString& text) {
    spin->setFocus();
    QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(spin, Qt::Key_Backspace);
    QTest::keyClicks(spin, text);
}

// The task dialog against a temporary cron folder, with an account that exists.
struct Scheduling {
    test::TempFolder cron;
    test::TempFolder app;
    // Returned by the form's cron check; setting it false makes a successful save add the warning
    // that cron is missing.
    bool cronInstalled = true;
    const QString prefix = QString::fromStdString(DefaultAccountPrefix());
    // The effective user's own login after the prefix, so saving with it names a user that exists
    // on this machine.
    const QString account = prefix + QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);

    Scheduling() { ::setenv("TESSIVANE_CRON_DIR", cron.Path().c_str(), 1); }
    ~Scheduling() { ::unsetenv("TESSIVANE_CRON_DIR"); }

    // Each call builds a new form that reads the job file afresh, so reopening shows what was
    // saved; the callback captures this, so the fixture must outlive the form.
    std::unique_ptr<TTaskForma> Open() const {
        auto form = std::make_unique<TTaskForma>(app.Dir() + "Tessivane", nullptr,
                                                 [this] { return cronInstalled; });
        form->show();
        return form;
    }
    fs::path JobFile() const { return cron.Path() / "Tessivane"; }
};

// The scheduled-task dialog, driven by objectName, with the message and input boxes answered
// through their seams.
class TaskFormTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test slot, dropping queued answers and recorded boxes.
    void cleanup() {
        TMessageBox::Reset();
        TInputBox::Reset();
    }

    void createReopenReplaceAndDelete() {
        Scheduling s;
        auto form = s.Open();
        QCOMPARE(form->windowTitle(), QStringLiteral("Ustawienia zadania..."));
        QCOMPARE(Get<QLineEdit>(form.get(), "edtUser")->text(), s.prefix);
        QCOMPARE(Get<TSpinEdit>(form.get(), "seGodzina")->text(), QStringLiteral("00"));
        QCOMPARE(Get<TSpinEdit>(form.get(), "seMinuty")->text(), QStringLiteral("00"));
        QCOMPARE(Ticked(form.get()), QStringLiteral("0000000"));
        QCOMPARE(Get<QLineEdit>(form.get(), "edtPass")->echoMode(), QLineEdit::Password);

        // 6:30 on Monday, Wednesday and Friday; the password is asked for (Cancel: again).
        Type(Get<TSpinEdit>(form.get(), "seGodzina"), QStringLiteral("6"));
        Type(Get<TSpinEdit>(form.get(), "seMinuty"), QStringLiteral("30"));
        for (const char* day : {"cbMon", "cbWed", "cbFri"})
            Get<QCheckBox>(form.get(), day)->setChecked(true);
        Get<QLineEdit>(form.get(), "edtUser")->setText(s.account);
        // The first password prompt is cancelled, which leaves the empty preset and asks again;
        // the second answer is used, so two prompts are recorded.
        TInputBox::SetNextAnswer(std::nullopt);
        TInputBox::SetNextAnswer(QStringLiteral("tajne hasło"));
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        // Enter presses OK.
        QTest::keyClick(Get<QLineEdit>(form.get(), "edtUser"), Qt::Key_Return);
        QVERIFY(!form->isVisible());
        const auto asked = TInputBox::TakeAsked();
        QCOMPARE(asked.size(), std::size_t{2});
        QCOMPARE(asked[1].Caption, QStringLiteral("Podaj hasło..."));
        QCOMPARE(asked[1].Prompt, QStringLiteral("Proszę podać hasło dla użytkownika \"%1\":")
                                      .arg(s.account.mid(s.prefix.size())));
        QCOMPARE(asked[1].Echo, QLineEdit::Password);
        auto shown = TMessageBox::TakeShown();
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].Text, QStringLiteral("Zadanie dodano pomyślnie!"));
        const std::string job = test::ReadFile(s.JobFile());
        // 6:30 on Monday, Wednesday and Friday becomes the cron fields "30 6 * * 1,3,5"; the
        // trailing space stops a longer day list such as "1,3,5,6" from matching.
        QVERIFY(job.find("30 6 * * 1,3,5 ") != std::string::npos);
        QVERIFY(job.find("tajne") == std::string::npos); // the password is kept nowhere

        // Reopened: the task as saved, plain numbers, no password.
        form = s.Open();
        QCOMPARE(Get<TSpinEdit>(form.get(), "seGodzina")->text(), QStringLiteral("6"));
        QCOMPARE(Get<TSpinEdit>(form.get(), "seMinuty")->text(), QStringLiteral("30"));
        QCOMPARE(Ticked(form.get()), QStringLiteral("1010100"));
        QCOMPARE(Get<QLineEdit>(form.get(), "edtUser")->text(), s.account);
        QVERIFY(Get<QLineEdit>(form.get(), "edtPass")->text().isEmpty());

        // OK over the task replaces it: an hour later, no day (the task stays, never runs).
        // Without a cron daemon the success is followed by a warning.
        s.cronInstalled = false;
        // Up on the hour steps 6 to 7, which the reopened form shows below.
        QTest::keyClick(Get<TSpinEdit>(form.get(), "seGodzina"), Qt::Key_Up);
        for (const char* day : kDays)
            Get<QCheckBox>(form.get(), day)->setChecked(false);
        // A password already in the field means no prompt is shown.
        Get<QLineEdit>(form.get(), "edtPass")->setText(QStringLiteral("x"));
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        // One answer for the success box and one for the cron warning that follows it.
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        QTest::mouseClick(Get<QPushButton>(form.get(), "btnOk"), Qt::LeftButton);
        QVERIFY(TInputBox::TakeAsked().empty());
        shown = TMessageBox::TakeShown();
        QCOMPARE(shown.size(), std::size_t{2});
        QCOMPARE(shown[0].Text, QStringLiteral("Zadanie dodano pomyślnie!"));
        QCOMPARE(shown[1].Icon, QMessageBox::Warning);
        QCOMPARE(shown[1].Text, QStringLiteral("Ostrzeżenie: W systemie nie zainstalowano usługi "
                                               "cron - zadanie nie zostanie uruchomione!"));
        form = s.Open();
        QCOMPARE(Get<TSpinEdit>(form.get(), "seGodzina")->text(), QStringLiteral("7"));
        QCOMPARE(Ticked(form.get()), QStringLiteral("0000000"));

        // Delete asks first; Cancel keeps the dialog and the task.
        TMessageBox::SetNextAnswer(QMessageBox::Cancel);
        QTest::mouseClick(Get<QPushButton>(form.get(), "btnDelete"), Qt::LeftButton);
        shown = TMessageBox::TakeShown();
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].Caption, QStringLiteral("Usuwanie zadania"));
        QCOMPARE(shown[0].Text, QStringLiteral("Na pewno chcesz usunąć zadanie?"));
        QCOMPARE(shown[0].Icon, QMessageBox::Warning);
        QCOMPARE(shown[0].Buttons, QMessageBox::Ok | QMessageBox::Cancel);
        QVERIFY(form->isVisible());
        QVERIFY(fs::exists(s.JobFile()));
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        QTest::mouseClick(Get<QPushButton>(form.get(), "btnDelete"), Qt::LeftButton);
        // A confirmed delete shows only the question, closes the dialog and removes the job file.
        QCOMPARE(TMessageBox::TakeShown().size(), std::size_t{1});
        QVERIFY(!form->isVisible());
        QVERIFY(!fs::exists(s.JobFile()));

        // With the task gone, the form shows fresh values again.
        form = s.Open();
        QCOMPARE(Get<TSpinEdit>(form.get(), "seGodzina")->text(), QStringLiteral("00"));
        QCOMPARE(Get<QLineEdit>(form.get(), "edtUser")->text(), s.prefix);
    }

    void theArrowsWrapAndAnImpossibleTimeIsRefused() {
        Scheduling s;
        auto form = s.Open();
        auto* hour = Get<TSpinEdit>(form.get(), "seGodzina");
        auto* minute = Get<TSpinEdit>(form.get(), "seMinuty");
        // From 23, Up wraps to 00 and Down goes back to 23; from 00, Down on the minute wraps to
        // 59 and Up goes back to 00.
        Type(hour, QStringLiteral("23"));
        QTest::keyClick(hour, Qt::Key_Up);
        QCOMPARE(hour->text(), QStringLiteral("00"));
        QTest::keyClick(hour, Qt::Key_Down);
        QCOMPARE(hour->text(), QStringLiteral("23"));
        QTest::keyClick(minute, Qt::Key_Down);
        QCOMPARE(minute->text(), QStringLiteral("59"));
        QTest::keyClick(minute, Qt::Key_Up);
        QCOMPARE(minute->text(), QStringLiteral("00"));
        // Only those ends wrap; letters cannot be typed.
        Type(minute, QStringLiteral("007x"));
        QCOMPARE(minute->text(), QStringLiteral("007"));
        // 25 is kept, not wrapped, so the form holds an impossible hour until OK refuses it.
        Type(hour, QStringLiteral("25"));
        QCOMPARE(hour->text(), QStringLiteral("25"));

        // OK shows one warning, keeps the dialog open, asks for nothing and writes no job file.
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        QTest::mouseClick(Get<QPushButton>(form.get(), "btnOk"), Qt::LeftButton);
        const auto shown = TMessageBox::TakeShown();
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].Text, QStringLiteral("Ostrzeżenie: Godzina musi być liczbą od 0 do 23, "
                                               "a minuta liczbą od 0 do 59!"));
        QVERIFY(form->isVisible());
        QVERIFY(TInputBox::TakeAsked().empty());
        QVERIFY(!fs::exists(s.JobFile()));
    }

    void aUserIsAskedForUntilOneFollowsTheBackslash() {
        Scheduling s;
        auto form = s.Open();
        // With a password set, only the user is prompted, because the field holds just the prefix
        // and has no name after the backslash.
        Get<QLineEdit>(form.get(), "edtPass")->setText(QStringLiteral("x"));
        TInputBox::SetNextAnswer(std::nullopt); // Cancel: the preset, which names nobody
        // The bare prefix is refused too; only the full account ends the prompting, and it is
        // written back into edtUser.
        TInputBox::SetNextAnswer(s.prefix);
        TInputBox::SetNextAnswer(s.account);
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        QTest::mouseClick(Get<QPushButton>(form.get(), "btnOk"), Qt::LeftButton);
        const auto asked = TInputBox::TakeAsked();
        QCOMPARE(asked.size(), std::size_t{3});
        for (const auto& a : asked) {
            QCOMPARE(a.Caption, QStringLiteral("Podaj użytkownika..."));
            QCOMPARE(a.Prompt, QStringLiteral("Proszę podać nazwę użytkownika:"));
            QCOMPARE(a.DefaultText, s.prefix);
        }
        QCOMPARE(Get<QLineEdit>(form.get(), "edtUser")->text(), s.account);
        QCOMPARE(TMessageBox::TakeShown().at(0).Text, QStringLiteral("Zadanie dodano pomyślnie!"));
        QVERIFY(fs::exists(s.JobFile()));
    }

    void aFailedSaveKeepsTheTaskThereAndAForeignFileIsReported() {
        Scheduling s;
        // A task saved directly first, so the failed replacement below can be checked against
        // these exact bytes.
        QCOMPARE(CreateScheduledTask(s.app.Dir() + "Tessivane", "6:30", 42, "root", ""), 0);
        const std::string saved = test::ReadFile(s.JobFile());

        auto form = s.Open();
        // An unknown user makes the save fail with a critical box naming the part after the
        // backslash; the dialog closes and the saved job file stays unchanged.
        Get<QLineEdit>(form.get(), "edtUser")->setText(QStringLiteral("PC01\\no-such-user-tsv"));
        Get<QLineEdit>(form.get(), "edtPass")->setText(QStringLiteral("x"));
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        QTest::mouseClick(Get<QPushButton>(form.get(), "btnOk"), Qt::LeftButton);
        auto shown = TMessageBox::TakeShown();
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].Icon, QMessageBox::Critical);
        QCOMPARE(shown[0].Text,
                 QStringLiteral("Wystąpił błąd podczas dodawania zadania!\n"
                                "Nie ma w systemie użytkownika \"no-such-user-tsv\"."));
        QVERIFY(!form->isVisible());
        QCOMPARE(test::ReadFile(s.JobFile()), saved);

        // A file of that name that Tessivane did not write: its code, and fresh fields.
        test::WriteFile(s.JobFile(), "30 6 * * 1 root /bin/true\n");
        // The error box appears while the form opens, so its answer must be queued before Open.
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        form = s.Open();
        shown = TMessageBox::TakeShown();
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].Text,
                 QStringLiteral("Error in SchedulingAgent.Activate.Error Code :54530001"));
        QCOMPARE(Get<TSpinEdit>(form.get(), "seGodzina")->text(), QStringLiteral("00"));
        QCOMPARE(Get<QLineEdit>(form.get(), "edtUser")->text(), s.prefix);
        QCOMPARE(Ticked(form.get()), QStringLiteral("0000000"));
    }
};

} // namespace tsv

// Builds the Qt application the widgets need and runs each private slot of TaskFormTest as a test,
// calling cleanup after each one.
QTEST_MAIN(tsv::TaskFormTest)
#include "TaskFormTest.moc"
