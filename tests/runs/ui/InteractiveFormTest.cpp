/*
 * Checks the timed prompt TInteractiveForm: its countdown label, driven by test::FakeTimerClock,
 * and how each way of answering sets the dialog result, where Accepted means the wizard. The last
 * test shows it modally through QtUi::AskInteractive and answers from ModalDriver callbacks.
 */
#include "runs/ui/InteractiveForm.h"

#include "startup/ui/QtUi.h"
#include "support/ui/FakeTimerClock.h"
#include "support/ui/ModalDriver.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <functional>

namespace tsv {

// The prompt's endings: Yes keeps the wizard; No, Escape, the close box and five seconds without
// an answer mean the automatic run. The clock is the test's: no real wait.
class InteractiveFormTest : public QObject {
    Q_OBJECT
private slots:
    void countsDownAndSaysNoWhenTheTimeIsUp() {
        // Time moves only through Advance calls on this clock, so the countdown is stepped
        // exactly.
        test::FakeTimerClock clock;
        TInteractiveForm form;
        form.show();
        auto* countdown = form.findChild<QLabel*>(QStringLiteral("Label2"));
        QCOMPARE(form.windowTitle(), QStringLiteral("Tryb interaktywny"));
        QCOMPARE(form.findChild<QLabel*>(QStringLiteral("Label1"))->text(),
                 QStringLiteral("Czy przejść w tryb interaktywny?"));
        QCOMPARE(countdown->text(), QStringLiteral("(5s)"));
        // Each whole simulated second lowers the shown count by one, from (4s) down to (1s), with
        // the form still open.
        for (int left = 4; left >= 1; --left) {
            clock.Advance(1000);
            QCOMPARE(countdown->text(), QStringLiteral("(%1s)").arg(left));
            QVERIFY(form.isVisible());
        }
        // At 4999 ms in total the form is still open; the last millisecond reaches 5000 and it
        // closes as Rejected, the same result as No.
        clock.Advance(999);
        QVERIFY(form.isVisible());
        clock.Advance(1);
        QVERIFY(!form.isVisible());
        QCOMPARE(form.result(), int(QDialog::Rejected));
    }

    // Each row pairs an answering action with whether it must accept the dialog; Enter counts as
    // Yes, and Escape or the close box count as No.
    void answers_data() {
        QTest::addColumn<std::function<void(TInteractiveForm&)>>("answer");
        QTest::addColumn<bool>("wizard");
        // Factories that capture a button name or a key, so each row gets its own std::function.
        const auto click = [](const char* name) {
            return [name](TInteractiveForm& f) {
                QTest::mouseClick(f.findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton);
            };
        };
        const auto key = [](Qt::Key k) {
            return [k](TInteractiveForm& f) { QTest::keyClick(&f, k); };
        };
        QTest::newRow("Tak") << std::function<void(TInteractiveForm&)>(click("BitBtn1")) << true;
        QTest::newRow("Enter") << std::function<void(TInteractiveForm&)>(key(Qt::Key_Return))
                               << true;
        QTest::newRow("Nie") << std::function<void(TInteractiveForm&)>(click("BitBtn2")) << false;
        QTest::newRow("Escape") << std::function<void(TInteractiveForm&)>(key(Qt::Key_Escape))
                                << false;
        QTest::newRow("close box")
            << std::function<void(TInteractiveForm&)>([](TInteractiveForm& f) { f.close(); })
            << false;
    }

    void answers() {
        QFETCH(std::function<void(TInteractiveForm&)>, answer);
        QFETCH(bool, wizard);
        test::FakeTimerClock clock;
        TInteractiveForm form;
        form.show();
        // Two simulated seconds pass first, so the answer arrives while the countdown is running.
        clock.Advance(2000);
        answer(form);
        QVERIFY(!form.isVisible());
        QCOMPARE(form.result() == QDialog::Accepted, wizard);
    }

    // Start-up's question, modal as it is shown: unanswered it means the automatic run.
    void theModalPromptThroughTheUi() {
        test::FakeTimerClock clock;
        test::ModalDriver driver;
        QtUi ui;
        // Advancing five seconds inside the shown callback lets the timeout end the modal prompt,
        // which AskInteractive reports as false.
        driver.OnShown(QStringLiteral("TInteractiveForm"), [&](QWidget*) { clock.Advance(5000); });
        QVERIFY(!ui.AskInteractive());
        driver.OnShown(QStringLiteral("TInteractiveForm"),
                       [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); });
        QVERIFY(ui.AskInteractive());
        // Both callbacks ran, one per showing.
        QCOMPARE(driver.Pending(), std::size_t{0});
    }
};

} // namespace tsv

QTEST_MAIN(tsv::InteractiveFormTest)
#include "InteractiveFormTest.moc"
